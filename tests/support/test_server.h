// Test servers on loopback, started by the test that needs them: the scriptable fault server
// (fault_server.py) and nginx (nginx_server.py), both run by the system's Python. The server
// owns a folder under /tmp, publishes its ports in a ready file there and stops when the
// control connection this object holds is closed (the test ended or crashed), removing the
// folder. Works natively and in the Windows build under Wine, where a Linux program started
// with CreateProcess runs detached: hence the ready file and the control socket instead of
// pipes and process handles.
//
// Also here, for the same reason of keeping platform code in one place: a child process of
// the test program itself (for kill tests) and, on Windows, a test CA placed in the system's
// ROOT store for the duration of a test.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2 first
#include <wincrypt.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace testing_support {

namespace fs = std::filesystem;

// tests/servers, as ctest names it (AU_TEST_SERVERS); from the source root without it.
inline std::string servers_dir() {
    const char* dir = std::getenv("AU_TEST_SERVERS");
    return dir ? dir : "tests/servers";
}

class test_server {
public:
    // script: a file of tests/servers, e.g. "fault_server.py"; args go after --dir.
    explicit test_server(const std::string& script, const std::vector<std::string>& args = {}) {
        std::random_device rd;
        dir_ = "/tmp/au-srv-" + std::to_string(rd()) + std::to_string(rd());
        std::vector<std::string> argv = {"python3", servers_dir() + "/" + script, "--dir", dir_};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!launch(argv)) {
            failure_ = "cannot start python3";
            return;
        }
        if (!wait_ready()) {
            return;
        }
        connect_control();
    }

    ~test_server() {
        close_control();
        // The server removes its folder as its last act; waiting for that keeps tests from
        // leaving servers behind.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::error_code ec;
        while (fs::exists(local_path(dir_), ec) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reap();
    }

    test_server(const test_server&) = delete;
    test_server& operator=(const test_server&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    int port() const { return std::atoi(value("port").c_str()); }
    std::string value(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    std::string url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
    }
    // Folder of the served files, as this process opens it.
    fs::path root() const { return local_path(value("root")); }
    // A file the server published (ca, ca_der, log), as this process opens it.
    fs::path file(const std::string& key) const { return local_path(value(key)); }

    fs::path put(const std::string& name, const std::string& content) const {
        const fs::path p = root() / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    bool wait_ready() {
        const fs::path ready = local_path(dir_ + "/ready");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (!fs::exists(ready, ec)) {
            if (std::chrono::steady_clock::now() > deadline || !alive()) {
                failure_ = "server not ready (see its standard error): " + dir_;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(ready);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) {
                values_[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        if (values_.count("error")) {
            failure_ = "server failed: " + values_["error"];
            return false;
        }
        return true;
    }

#ifdef _WIN32
    using socket_type = SOCKET;
    static constexpr socket_type no_socket = INVALID_SOCKET;
    static void close_socket(socket_type s) {
        closesocket(s);
    }
#else
    using socket_type = int;
    static constexpr socket_type no_socket = -1;
    static void close_socket(socket_type s) {
        ::close(s);
    }
#endif

    void connect_control() {
#ifdef _WIN32
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
        control_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<unsigned short>(std::atoi(value("control").c_str())));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (control_ == no_socket || ::connect(control_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            failure_ = "cannot reach the server's control port";
        }
    }

    void close_control() {
        if (control_ != no_socket) {
            close_socket(control_);
            control_ = no_socket;
        }
    }

#ifdef _WIN32
    bool launch(const std::vector<std::string>& argv) {
        std::wstring cmd;
        for (const auto& a : argv) {
            cmd += (cmd.empty() ? L"" : L" ") + std::wstring(a.begin(), a.end());
        }
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Wine runs a Linux program detached; there is no process handle to keep.
        if (!CreateProcessW(L"Z:\\usr\\bin\\python3", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi)) {
            return false;
        }
        if (pi.hProcess) {
            CloseHandle(pi.hProcess);
        }
        if (pi.hThread) {
            CloseHandle(pi.hThread);
        }
        return true;
    }
    void reap() {}
    bool alive() {
        return true;
    }
#else
    bool launch(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        return posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, args.data(), environ) == 0;
    }
    void reap() {
        if (pid_ <= 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    bool alive() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return pid_ > 0;
    }
    pid_t pid_ = -1;
#endif

    std::string dir_;
    std::string failure_;
    std::map<std::string, std::string> values_;
    socket_type control_ = no_socket;
};

// The running test program started again with one extra environment variable; killed hard by
// kill(), as a crash or a power cut would end it.
class child_process {
public:
    child_process(const std::string& env_name, const std::string& env_value) {
#ifdef _WIN32
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        SetEnvironmentVariableA(env_name.c_str(), env_value.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + std::wstring(self) + L"\"";
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
        }
        SetEnvironmentVariableA(env_name.c_str(), nullptr);
#else
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            env_strings.emplace_back(*e);
        }
        env_strings.push_back(env_name + "=" + env_value);
        std::vector<char*> envp;
        for (auto& s : env_strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
#endif
    }
    ~child_process() {
        if (running()) {
            kill();
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool started() const {
#ifdef _WIN32
        return process_ != nullptr;
#else
        return pid_ > 0;
#endif
    }

    // True while the child has not ended; collects its exit code once it has.
    bool running() {
#ifdef _WIN32
        if (!process_ || exited_) {
            return false;
        }
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            exit_code_ = static_cast<int>(code);
            exited_ = true;
            CloseHandle(process_);
            process_ = nullptr;
        }
        return !exited_;
#else
        if (pid_ <= 0 || exited_) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
#endif
    }

    void kill() {
#ifdef _WIN32
        if (process_ && !exited_) {
            TerminateProcess(process_, 137);
            WaitForSingleObject(process_, INFINITE);
            running();
        }
#else
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
            exit_code_ = 137;
        }
#endif
    }

    // Waits for the end, at most timeout; false when the child was still running (it is
    // then killed).
    bool wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    int exit_code() const {
        return exit_code_;
    }

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
    bool exited_ = false;
    int exit_code_ = -1;
};

#ifdef _WIN32
// A DER certificate in one of the system stores ("ROOT" of the current user unless named) while
// this object lives: what the installer trusts on Windows is the ROOT store, so that is where
// a test CA must go; the other stores show what must not be trusted. The certificate is taken
// out again at the end, and a test can check that it is gone (in_store), so that no case runs
// with the certificates of an earlier one in place.
class trusted_root {
public:
    explicit trusted_root(const fs::path& der_file, const wchar_t* store_name = L"ROOT",
                          DWORD location = CERT_SYSTEM_STORE_CURRENT_USER)
        : store_name_(store_name), location_(location) {
        std::ifstream in(der_file, std::ios::binary);
        der_.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HCERTSTORE store = open();
        if (store && !der_.empty()) {
            PCCERT_CONTEXT added = nullptr;
            ok_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes(), size(),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, &added) != FALSE;
            // The store is written out only when its last reference goes.
            CertFreeCertificateContext(added);
        }
        if (store) {
            CertCloseStore(store, 0);
        }
    }
    ~trusted_root() { remove(); }
    trusted_root(const trusted_root&) = delete;
    trusted_root& operator=(const trusted_root&) = delete;
    bool ok() const { return ok_; }
    const std::string& der() const { return der_; }

    // Takes the certificate out of the store (once); true when the store, read back as the
    // engine reads it, no longer has it.
    bool remove() {
        if (ok_ && !removed_) {
            removed_ = true;
            HCERTSTORE store = open();
            PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, bytes(), size());
            if (store && mine) {
                if (PCCERT_CONTEXT found =
                        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr)) {
                    CertDeleteCertificateFromStore(found);  // also frees found
                }
            }
            if (mine) {
                CertFreeCertificateContext(mine);
            }
            if (store) {
                CertCloseStore(store, 0);
            }
        }
        return !in_store(der_, store_name_.c_str(), location_);
    }

    // True when the system store of that name and location has the DER certificate, read as
    // the engine reads the stores (the system store provider).
    static bool in_store(const std::string& der, const wchar_t* store_name,
                         DWORD location = CERT_SYSTEM_STORE_CURRENT_USER) {
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                          location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, store_name);
        if (!store) {
            return false;
        }
        bool found = false;
        PCCERT_CONTEXT cert = nullptr;
        while (!found && (cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
            found = cert->cbCertEncoded == der.size() && std::memcmp(cert->pbCertEncoded, der.data(), der.size()) == 0;
        }
        if (cert) {
            CertFreeCertificateContext(cert);
        }
        CertCloseStore(store, 0);
        return found;
    }

private:
    // The registry store itself: under Wine a deletion through the system store provider
    // (CERT_STORE_PROV_SYSTEM_W) reports success and removes nothing. For ROOT of the current
    // user it is the store CertOpenSystemStore(0, "ROOT") reads.
    HCERTSTORE open() const {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location_, store_name_.c_str());
    }
    const BYTE* bytes() const { return reinterpret_cast<const BYTE*>(der_.data()); }
    DWORD size() const { return static_cast<DWORD>(der_.size()); }

    std::wstring store_name_;
    DWORD location_;
    std::string der_;
    bool ok_ = false;
    bool removed_ = false;
};
#endif

}  // namespace testing_support
