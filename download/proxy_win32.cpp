// The current user's proxy settings through WinHTTP, read once per run: the same settings
// WinInet, and so the installer's analytics, follows. Automatic configuration comes first, as
// on Windows; when its script cannot be had the fixed proxy (or direct) applies.
//
// A script's answer is a list ("PROXY a:8080; PROXY b:8080; DIRECT") whose later entries are
// the fall-backs for a proxy that does not answer. WinHTTP cuts it short: Windows' at the first
// DIRECT, Wine's after the first entry. Where the system's script engine for WinInet
// (jsproxy.dll) can be had, the script is therefore fetched here and run by it, which hands
// back the whole answer; WinHTTP's list is the fall-back.
#include <curl/curl.h>
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "proxy.h"
#include "request_heap.h"
#include "request_setup.h"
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

// The script address's body, fetched directly (a script is never fetched through a proxy).
bool fetch_script(const std::string& address, std::string& text) {
    request_global_init();
    CURL* curl = curl_easy_init();
    if (!curl) {
        return false;
    }
    text.clear();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    apply_tls_trust(curl, "");
    restrict_protocols(curl, address);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* out = static_cast<std::string*>(user);
            if (out->size() + size * count > 1024 * 1024) {
                return 0;  // no script is that long
            }
            out->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && code == 200 && !text.empty();
}

// jsproxy.dll's two functions, as documented for WinInet's automatic configuration.
struct script_buffer {
    DWORD size_of_struct;
    LPSTR script;
    DWORD script_size;
};
using initialize_fn = BOOL(WINAPI*)(DWORD, LPSTR, LPSTR, void*, script_buffer*);
using proxy_info_fn = BOOL(WINAPI*)(LPCSTR, DWORD, LPSTR, DWORD, LPSTR*, LPDWORD);

class script_engine {
public:
    // False when the engine is not there or refuses the script.
    bool load(std::string script) {
        module_ = LoadLibraryExW(L"jsproxy.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module_) {
            return false;
        }
        const auto initialize = reinterpret_cast<initialize_fn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "InternetInitializeAutoProxyDll")));
        info_ =
            reinterpret_cast<proxy_info_fn>(reinterpret_cast<void*>(GetProcAddress(module_, "InternetGetProxyInfo")));
        script_buffer buffer{sizeof(script_buffer), script.data(), static_cast<DWORD>(script.size() + 1)};
        ready_ = initialize && info_ && initialize(0, nullptr, nullptr, nullptr, &buffer);
        return ready_;
    }

    // The script's answer for url, as it gave it.
    bool answer(const std::string& url, std::string& out) {
        if (!ready_) {
            return false;
        }
        std::string host = url_host(url);
        LPSTR text = nullptr;
        DWORD length = 0;
        if (!info_(url.c_str(), static_cast<DWORD>(url.size() + 1), host.data(), static_cast<DWORD>(host.size() + 1),
                   &text, &length) ||
            !text) {
            return false;
        }
        out.assign(text, strnlen(text, length));
        // The answer's memory is the engine's to hand out and not documented as to how it goes
        // back; it is a few bytes once per address (answers are kept for the run).
        return true;
    }

    ~script_engine() {
        if (module_) {
            FreeLibrary(module_);
        }
    }

private:
    HMODULE module_ = nullptr;
    proxy_info_fn info_ = nullptr;
    bool ready_ = false;
};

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
        engine_.reset();
        engine_tried_ = false;
        forget_dead_proxies();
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

    // The script's whole answer for url through the system's script engine, when there is a
    // script address and the engine can run its script.
    bool script_route(const std::string& url, proxy_route& answer) {
        if (settings_.auto_config_url.empty()) {
            return false;
        }
        if (!engine_tried_) {
            engine_tried_ = true;
            std::string script;
            auto engine = std::make_unique<script_engine>();
            if (fetch_script(settings_.auto_config_url, script) && engine->load(script)) {
                engine_ = std::move(engine);
            }
        }
        std::string text;
        if (!engine_ || !engine_->answer(url, text)) {
            return false;
        }
        const std::vector<std::string> entries = proxies_from_script_answer(text);
        answer = proxy_route{};
        answer.decided = true;
        if (!entries.empty()) {
            answer.proxy = entries.front();
            answer.fallbacks.assign(entries.begin() + 1, entries.end());
        }
        return true;
    }

    // False when automatic configuration is off or gave no answer for url.
    bool automatic_route(const std::string& url, proxy_route& answer) {
        if ((!settings_.auto_detect && settings_.auto_config_url.empty()) || automatic_failed_) {
            return false;
        }
        if (script_route(url, answer)) {
            return true;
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
            const std::vector<std::string> entries = proxies_from_winhttp_list(list);
            answer.proxy = proxy_from_list(list, url_scheme(url));
            for (const auto& entry : entries) {
                if (entry != answer.proxy) {
                    answer.fallbacks.push_back(entry);
                }
            }
        }
        return true;
    }

    std::mutex mutex_;
    bool loaded_ = false;
    bool automatic_failed_ = false;
    bool engine_tried_ = false;
    std::unique_ptr<script_engine> engine_;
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
