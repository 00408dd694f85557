// The cache as the client writes it, its setting-aside when the device identifier changes,
// and the start of the analytics agent "dizirid.exe".
#include <windows.h>

#include <cstdio>
#include <vector>

#include "cache_file.h"
#include "cache_lock.h"
#include "client.h"
#include "command_line.h"
#include "scoped_file.h"

namespace {

// CreateProcess takes at most 32767 characters; an array that does not fit goes through the
// cache instead of being cut.
constexpr size_t kMaxCommandLine = 32000;

}  // namespace

std::string CPelioAnalyze::GetAgentPath() {
    std::lock_guard<std::recursive_mutex> hold(stateLock_);
    if (!agentPath_.empty()) {
        return agentPath_;
    }
    const std::string folder = ProgramFolder();
    if (folder.empty() || folder == ".\\") {
        return "dizirid.exe";
    }
    agentPath_ = folder + "dizirid.exe";
    return agentPath_;
}

void CPelioAnalyze::EscapeForCommandLine(std::string& text) {
    ::EscapeForCommandLine(text);
}

bool CPelioAnalyze::StartAgent(const std::string& arguments, bool wait, uint32_t waitMs) {
    std::string command = "\"" + GetAgentPath() + "\"" + arguments;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (wait) {
        WaitForSingleObject(process.hProcess, waitMs);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Sleep(500);
    return true;
}

bool CPelioAnalyze::PostCommand(const Json::Value& records, bool wait) {
    std::printf("PostCommand \n");
    std::string text = CompactJson(records);
    EscapeForCommandLine(text);
    const std::string arguments = " -submit \"" + text + "\"";
    if (GetAgentPath().size() + arguments.size() + 2 > kMaxCommandLine) {
        std::string path;
        {
            std::lock_guard<std::recursive_mutex> hold(stateLock_);
            path = cachePath_;
        }
        bool stored = true;
        for (const Json::Value& record : records) {
            stored = GetAnalyticsFile()->AppendRecord(path, record) && stored;
        }
        if (stored) {
            StartCacheDelivery();
        }
        return stored;
    }
    std::printf("%s\n", ("\"" + GetAgentPath() + "\"" + arguments).c_str());
    if (!StartAgent(arguments, wait, 20000)) {
        std::printf("PostCommand %d\n", static_cast<int>(GetLastErrorCode()));
        return false;
    }
    return true;
}

bool CPelioAnalyze::StartCacheDelivery() {
    {
        std::lock_guard<std::recursive_mutex> hold(stateLock_);
        if (!enabled_ || !networkAllowed_) {
            return false;
        }
    }
    return StartAgent(" -submit_cache", false, 0);
}

bool CPelioAnalyze::StartCacheUpdate() {
    {
        std::lock_guard<std::recursive_mutex> hold(stateLock_);
        if (!enabled_ || !networkAllowed_) {
            return false;
        }
    }
    return StartAgent(" -update_cache", false, 0);
}

// The cache path is the one the program gave Init, never one read from the settings file: the
// move, copy and delete stay inside the program's own cache folder.
void CPelioAnalyze::RotateCache() {
    std::string cache;
    {
        std::lock_guard<std::recursive_mutex> hold(stateLock_);
        cache = cachePath_;
    }
    if (!cache.empty()) {
        // A failed lock does not stop the rotation. It is bounded, for the window's thread
        // waits here during Init; a delivery the lock's holder is making meanwhile loses
        // nothing: its rewrite finds the cache gone and leaves it, or writes what it did not
        // deliver into a new cache.
        CacheLock lock;
        if (!lock.Lock()) {
            std::printf("cache lock %s; the cache is set aside all the same\n",
                        lock.Unavailable() ? "cannot be opened" : "busy");
        }
        const std::string backup = cache + "-bak";
        if (!MoveFileExA(cache.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
            if (CopyFileA(cache.c_str(), backup.c_str(), FALSE)) {
                DeleteFileA(cache.c_str());
            }
        }
    }
    StartCacheUpdate();
}

bool CPelioAnalyze::AppendText(const std::string& text) {
    std::string cache;
    {
        std::lock_guard<std::recursive_mutex> hold(stateLock_);
        cache = cachePath_;
    }
    CacheLock lock;
    if (!lock.Lock()) {
        return false;
    }
    util::scoped_file f(std::fopen(cache.c_str(), "ab+"));
    if (!f) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    return util::close_file(f) && written;
}

bool CPelioAnalyze::AppendJsonText(const Json::Value& value) {
    return AppendText(CompactJson(value));
}
