// The current user's proxy settings through WinHTTP, read once per run: the same settings
// WinInet, and so the installer's analytics, follows. Automatic configuration comes first, as
// on Windows; when its script cannot be had the fixed proxy (or direct) applies.
#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>

#include "proxy.h"
#include "scoped_handle.h"
#include "text_conversion.h"

namespace util {

namespace {

// WinHTTP hands its strings out in GlobalAlloc memory.
std::string take(LPWSTR& text) {
    std::string out = text ? wide_to_utf8(text) : std::string();
    if (text) {
        GlobalFree(text);
        text = nullptr;
    }
    return out;
}

struct winhttp_handle_traits {
    using value_type = HINTERNET;
    static HINTERNET none() { return nullptr; }
    static bool is_valid(HINTERNET h) { return h != nullptr; }
    static void close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using winhttp_handle = scoped_generic<winhttp_handle_traits>;

class resolver {
public:
    proxy_route route(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        load();
        const auto known = answers_.find(url);
        if (known != answers_.end()) {
            return known->second;
        }
        proxy_route answer;
        if (!automatic_route(url, answer)) {
            answer = fixed_proxy_route(settings_, url);
        }
        answers_.emplace(url, answer);
        return answer;
    }

    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        loaded_ = false;
        automatic_failed_ = false;
        settings_ = {};
        answers_.clear();
        session_.reset();  // also closes the connection kept open to the script's server
    }

private:
    void load() {
        if (loaded_) {
            return;
        }
        loaded_ = true;
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
            return;  // no settings to be had: direct
        }
        settings_.auto_detect = config.fAutoDetect != FALSE;
        settings_.auto_config_url = take(config.lpszAutoConfigUrl);
        settings_.proxy = take(config.lpszProxy);
        settings_.bypass = take(config.lpszProxyBypass);
    }

    // False when automatic configuration is off or gave no answer for url.
    bool automatic_route(const std::string& url, proxy_route& answer) {
        if ((!settings_.auto_detect && settings_.auto_config_url.empty()) || automatic_failed_) {
            return false;
        }
        if (!session_) {
            session_.reset(WinHttpOpen(L"AutoUpdate", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
            if (!session_) {
                automatic_failed_ = true;
                return false;
            }
            // A script server that does not answer must not hold the installer for WinHTTP's
            // default minute: resolve, connect, send and receive each get a few seconds.
            WinHttpSetTimeouts(session_.get(), 5000, 5000, 5000, 10000);
        }
        const std::wstring script = utf8_to_wide(settings_.auto_config_url);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (!script.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        const std::wstring wide_url = utf8_to_wide(url);
        if (!WinHttpGetProxyForUrl(session_.get(), wide_url.c_str(), &options, &info)) {
            const DWORD code = GetLastError();
            // No script to be had, or none that works: asking again for every URL would only
            // repeat the wait. A URL the script cannot take leaves it for the other URLs.
            if (code != ERROR_WINHTTP_UNRECOGNIZED_SCHEME && code != ERROR_WINHTTP_INVALID_URL) {
                automatic_failed_ = true;
            }
            return false;
        }
        const std::string list = take(info.lpszProxy);
        take(info.lpszProxyBypass);
        answer = proxy_route{};
        answer.decided = true;
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
            answer.proxy = proxy_from_list(list, url_scheme(url));
        }
        return true;
    }

    std::mutex mutex_;
    bool loaded_ = false;
    bool automatic_failed_ = false;
    proxy_settings settings_;
    winhttp_handle session_;
    std::map<std::string, proxy_route> answers_;
};

resolver& the_resolver() {
    static resolver instance;
    return instance;
}

}  // namespace

proxy_route proxy_for_url(const std::string& url) {
    return the_resolver().route(url);
}

void forget_proxy_settings() {
    the_resolver().forget();
}

}  // namespace util
