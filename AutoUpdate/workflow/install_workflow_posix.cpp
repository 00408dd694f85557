// POSIX side of the install workflow, for the native build: the locale from the environment,
// and the setup package started as a program with the command line's arguments.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "file_io.h"
#include "ini_parser.h"
#include "install_workflow.h"
#include "system_probes.h"

extern char** environ;

namespace {

class setup_process final : public ISetupProcess {
public:
    explicit setup_process(pid_t pid) : pid_(pid) {}
    ~setup_process() override {
        if (!ended_) {
            ::waitpid(pid_, nullptr, WNOHANG);
        }
    }
    setup_process(const setup_process&) = delete;
    setup_process& operator=(const setup_process&) = delete;

    bool WaitForExit(uint32_t ms) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!ended_) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ended_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ended_;
    }

private:
    pid_t pid_;
    bool ended_ = false;
};

// Splits the installer's command line the way the Windows C runtime would for its shape:
// white space separates, double quotes group and are dropped.
std::vector<std::string> split_command_line(const std::wstring& line) {
    std::vector<std::string> args;
    std::wstring current;
    bool quoted = false, any = false;
    for (const wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (any) {
                args.push_back(util::wide_to_utf8(current));
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) {
        args.push_back(util::wide_to_utf8(current));
    }
    return args;
}

std::unique_ptr<ISetupProcess> launch_setup(std::wstring commandLine) {
    std::vector<std::string> args = split_command_line(commandLine);
    if (args.empty()) {
        return nullptr;
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return nullptr;
    }
    return std::make_unique<setup_process>(pid);
}

std::wstring environment_locale() {
    const char* lang = std::getenv("LANG");
    std::string name = lang ? lang : "";
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        c = c == '_' ? '-' : c;
    }
    return util::utf8_to_wide(name);
}

// POSIX has no sharing modes: an open descriptor at least keeps the verified file's contents
// reachable if the name is replaced.
std::shared_ptr<void> hold_for_reading(const std::wstring& path) {
    const int fd = ::open(util::wide_to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::shared_ptr<void>(new int(fd), [](void* p) {
        ::close(*static_cast<int*>(p));
        delete static_cast<int*>(p);
    });
}

}  // namespace

WorkflowEnvironment::WorkflowEnvironment()
    : download(WorkflowDownloadOptions()),
      makeParser([] { return CreateIniParser(); }),
      localeName(environment_locale),
      launch(launch_setup),
      readProgress(ReadInstallProgress),
      holdPackage(hold_for_reading) {}
