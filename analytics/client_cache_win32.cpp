// The cache as the client writes it, its setting-aside when the device identifier changes,
// and the start of the analytics agent "dizirid.exe".
#include <windows.h>

#include <cstdio>
#include <vector>

#include "cache_file.h"
#include "cache_lock.h"
#include "client.h"
#include "command_line.h"

namespace {

// CreateProcess takes at most 32767 characters; an array that does not fit goes through the
// cache instead of being cut.
constexpr size_t kMaxCommandLine = 32000;

}  // namespace

std::string CPelioAnalyze::GetAgentPath() {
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
        bool stored = true;
        for (const Json::Value& record : records) {
            stored = GetAnalyticsFile()->AppendRecord(cachePath_, record) && stored;
        }
        if (stored) {
            StartCacheDelivery();
        }
        return stored;
    }
    std::printf("%s\n", ("\"" + GetAgentPath() + "\"" + arguments).c_str());
    if (!StartAgent(arguments, wait, 20000)) {
        std::printf("PostCommand %d\n", static_cast<int>(lastErrorCode_));
        return false;
    }
    return true;
}

bool CPelioAnalyze::StartCacheDelivery() {
    if (!enabled_ || !networkAllowed_) {
        return false;
    }
    return StartAgent(" -submit_cache", false, 0);
}

bool CPelioAnalyze::StartCacheUpdate() {
    if (!enabled_ || !networkAllowed_) {
        return false;
    }
    return StartAgent(" -update_cache", false, 0);
}

void CPelioAnalyze::RotateCache() {
    CacheLock lock;
    lock.Lock();
    const std::string backup = cachePath_ + "-bak";
    if (!MoveFileExA(cachePath_.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        if (CopyFileA(cachePath_.c_str(), backup.c_str(), FALSE)) {
            DeleteFileA(cachePath_.c_str());
        }
    }
    lock.Unlock();
    StartCacheUpdate();
}

bool CPelioAnalyze::AppendText(const std::string& text) {
    CacheLock lock;
    lock.Lock();
    std::FILE* f = std::fopen(cachePath_.c_str(), "ab+");
    if (!f) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

bool CPelioAnalyze::AppendJsonText(const Json::Value& value) {
    return AppendText(CompactJson(value));
}
