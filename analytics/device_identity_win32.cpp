// The device identifier's file location, its exchange with the tracking service, and the
// vid exchange.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "client.h"
#include "device_id.h"
#include "device_id_store.h"
#include "http_request.h"
#include "profile.h"

bool CPelioAnalyze::PrepareDeviceFilePath(bool useSystemRoot) {
    LoadSettings();
    if (!deviceFilePath_.empty()) {
        return true;
    }
    firstRun_ = true;
    char common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) {
        return true;
    }
    std::string folder = std::string(common) + "\\PelioBR";
    if (useSystemRoot) {
        folder.replace(0, folder.size() < 2 ? folder.size() : 2, systemRoot_);
    }
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            return true;
        }
    }
    deviceFilePath_ = folder + "\\" + "usercfg.ini";
    if (!useSystemRoot) {
        WriteProfileText("Analyze", "usercfg", deviceFilePath_, GetSettingsPath());
    }
    return true;
}

void CPelioAnalyze::SyncDeviceId(const char* xid) {
    PrepareDeviceFilePath(false);
    std::string current;
    GetCookiesMgr()->ReadDeviceId(deviceFilePath_, current, false);
    const int32_t settled = ReadProfileInt("Net", "suc", 0, deviceFilePath_);
    if (!current.empty() && settled != 0) {
        return;
    }
    std::string received;
    const int answer = RequestDeviceId(xid, received);
    if (answer == 0) {
        GetCookiesMgr()->WriteDeviceId(deviceFilePath_, received);
        RotateCache();
    } else if (current.empty()) {
        GetCookiesMgr()->ReadDeviceId(deviceFilePath_, current, true);
    }
    if (answer != -1) {
        WriteProfileText("Net", "suc", "1", deviceFilePath_);
    }
}

int CPelioAnalyze::RequestDeviceId(const char* xid, std::string& deviceId) {
    ServiceUrl tracking;
    SplitServiceUrl(services_.tracking, tracking);
    HttpRequest request;
    request.host = tracking.host;
    request.port = tracking.port;
    request.path = tracking.path;
    request.headers = "content-type:application/json";
    request.body = DeviceIdRequestBody(xid);
    request.secure = tracking.secure;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return -1;
    }
    const auto unanswered = [&response] {
        return response.status != 200 && response.status != 204 && response.body.empty();
    };
    if (unanswered()) {
        Sleep(100);
        if (!SendHttpRequest(response, request, error)) {
            return -1;
        }
        if (unanswered()) {
            return 1;
        }
    }
    return ParseDeviceIdAnswer(response.body, deviceId) ? 0 : 1;
}

bool CPelioAnalyze::SyncVid() {
    std::string vid = ReadProfileText("Vid", "vid", "0", deviceFilePath_);
    firstRun_ = ReadProfileInt("Flag", "execed", 0, deviceFilePath_) == 0;
    if (!firstRun_ && vid != "0") {
        return true;
    }
    if (vid == "0") {
        firstRun_ = true;
        if (!RequestVid(vid)) {
            return false;
        }
        WriteProfileText("Vid", "vid", vid, deviceFilePath_);
    }
    std::string text;
    if (!BuildVidJson(vid, text) || !PostVidJson(text)) {
        return false;
    }
    WriteProfileText("Flag", "execed", "1", deviceFilePath_);
    return true;
}

bool CPelioAnalyze::UpdateVid() {
    const std::string vid = ReadProfileText("Vid", "vid", "0", deviceFilePath_);
    if (vid == "0") {
        return false;
    }
    std::string text;
    return BuildVidJson(vid, text) && PostVidJson(text);
}

bool CPelioAnalyze::RequestVid(std::string& vid) {
    HttpRequest request;
    request.host = vid_.host;
    request.port = vid_.port;
    request.path = vid_.path;
    request.headers = "content-type:multipart/form-data";
    request.useGet = true;
    request.secure = vid_.secure;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    if (response.status != 200 && response.status != 204) {
        return false;
    }
    return ParseVidAnswer(response.body, vid);
}

bool CPelioAnalyze::BuildVidJson(const std::string& vid, std::string& text) {
    return VidReportText(vid, deviceId_, firstRun_, text);
}

bool CPelioAnalyze::PostVidJson(const std::string& text) {
    HttpRequest request;
    request.host = vid_.host;
    request.port = vid_.port;
    request.path = vid_.path;
    request.headers = "content-type:application/json";
    request.body = text;
    request.secure = vid_.secure;
    request.skipResponse = true;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    return response.status == 200 || response.status == 204;
}
