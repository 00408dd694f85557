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

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// The exchange runs inside Init, on the window's thread before the window shows: each of its
// (at most two) requests has this long in all.
constexpr uint32_t kDeviceIdDeadlineMs = 4000;
// The vid exchange is not on a path that anyone watches; still bounded.
constexpr uint32_t kVidDeadlineMs = 8000;

}  // namespace

// Returns an empty text when the common application data folder cannot be found;
// PrepareDeviceFilePath then leaves the client without a device file.
std::string CPelioAnalyze::OwnDeviceFilePath(bool useSystemRoot) {
    Hold hold(stateLock_);
    std::string folder;
    if (useSystemRoot || dataFolder_.empty()) {
        char common[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) {
            return {};
        }
        folder = common;
        if (useSystemRoot) {
            // The first two characters, the drive, give way to systemRoot_: with "D:" there,
            // "C:\ProgramData" becomes "D:\ProgramData".
            folder.replace(0, folder.size() < 2 ? folder.size() : 2, systemRoot_);
        }
    } else {
        // One trailing backslash is cut so that the join below does not double it. The branch is
        // reached only with a non-empty dataFolder_, which back() needs.
        folder = dataFolder_.substr(0, dataFolder_.size() - (dataFolder_.back() == '\\' ? 1 : 0));
    }
    return folder + "\\PelioBR\\usercfg.ini";
}

// The device file is always the client's own, whatever the settings file says: a path read
// from there would have the elevated program create folders and write values anywhere.
bool CPelioAnalyze::PrepareDeviceFilePath(bool useSystemRoot) {
    // OwnDeviceFilePath takes the same lock again while this one is held, which works because the
    // mutex is recursive.
    Hold hold(stateLock_);
    LoadSettings();
    // Cleared first, so that every early return below leaves no path set. Those returns still give
    // true; an empty deviceFilePath_ is the sign that no file is available.
    deviceFilePath_.clear();
    firstRun_ = true;
    const std::string own = OwnDeviceFilePath(useSystemRoot);
    if (own.empty()) {
        return true;
    }
    const std::string folder = own.substr(0, own.rfind('\\'));
    // Creation is tried only when the last level alone is missing. If a parent is missing too,
    // Windows reports ERROR_PATH_NOT_FOUND, and the path is kept without creating anything.
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            return true;
        }
    }
    deviceFilePath_ = own;
    // A path on another system root is used by this object but not recorded in the settings.
    if (!useSystemRoot) {
        WriteProfileText("Analyze", "usercfg", deviceFilePath_, GetSettingsPath());
    }
    return true;
}

// Settles the identifier once per device file. With a stored identifier and a nonzero "suc"
// nothing is sent. Otherwise the service is asked: its identifier replaces the stored one, and
// failing that a stored one is kept or a local one created. The path must be prepared first, since
// all reads and writes here go to it.
void CPelioAnalyze::SyncDeviceId(const char* xid) {
    PrepareDeviceFilePath(false);
    const std::string deviceFile = GetDeviceFilePath();
    std::string current;
    GetCookiesMgr()->ReadDeviceId(deviceFile, current, false);
    const int32_t settled = ReadProfileInt("Net", "suc", 0, deviceFile);
    if (!current.empty() && settled != 0) {
        return;
    }
    std::string received;
    const int answer = RequestDeviceId(xid, received);
    if (answer == 0) {
        GetCookiesMgr()->WriteDeviceId(deviceFile, received);
        RotateCache();
    } else if (current.empty()) {
        GetCookiesMgr()->ReadDeviceId(deviceFile, current, true);
    }
    // After -1 the mark stays unset, so a later call asks again even though a local identifier now
    // exists.
    if (answer != -1) {
        WriteProfileText("Net", "suc", "1", deviceFile);
    }
}

// Returns 0 with an identifier, 1 when the service answered without a usable one or twice gave
// nothing usable, and -1 when the request itself failed. SyncDeviceId treats 0 and 1 as settled.
int CPelioAnalyze::RequestDeviceId(const char* xid, std::string& deviceId) {
    ServiceUrl tracking;
    SplitServiceUrl(services_.tracking, tracking);
    HttpRequest request = RequestTo(tracking);
    request.headers = "content-type:application/json";
    request.body = DeviceIdRequestBody(xid);
    request.deadlineMs = kDeviceIdDeadlineMs;
    HttpResponse response;
    util::_FILE_ERROR error;
    // An answer too long to read is an answer without a usable identifier: the device settles.
    if (!SendHttpRequest(response, request, error)) {
        return response.overLimit ? 1 : -1;
    }
    const auto unanswered = [&response] {
        // All three conditions must hold: an empty 204 is an answer, and so is an error status
        // that carries a body.
        return response.status != 200 && response.status != 204 && response.body.empty();
    };
    if (unanswered()) {
        // One retry after a short pause. Each request has its own deadline, so the two can take
        // about 8.1 seconds together.
        Sleep(100);
        if (!SendHttpRequest(response, request, error)) {
            return response.overLimit ? 1 : -1;
        }
        if (unanswered()) {
            return 1;
        }
    }
    return ParseDeviceIdAnswer(response.body, deviceId) ? 0 : 1;
}

// Two marks drive this: "vid" is "0" until a vid is obtained, and "execed" is 0 until a report has
// been accepted. When both are set there is nothing to do.
bool CPelioAnalyze::SyncVid() {
    const std::string deviceFile = GetDeviceFilePath();
    std::string vid = ReadProfileText("Vid", "vid", "0", deviceFile);
    const bool firstRun = ReadProfileInt("Flag", "execed", 0, deviceFile) == 0;
    {
        Hold hold(stateLock_);
        // BuildVidJson reads this member to decide whether the identifier goes into the report. A
        // missing vid counts as a first run even when "execed" is set.
        firstRun_ = firstRun || vid == "0";
    }
    if (!firstRun && vid != "0") {
        return true;
    }
    if (vid == "0") {
        if (!RequestVid(vid)) {
            return false;
        }
        // Stored before the report is posted: if posting fails, the next call reuses this vid and
        // repeats only the report.
        WriteProfileText("Vid", "vid", vid, deviceFile);
    }
    std::string text;
    if (!BuildVidJson(vid, text) || !PostVidJson(text)) {
        return false;
    }
    WriteProfileText("Flag", "execed", "1", deviceFile);
    return true;
}

// Reports the stored vid again without requesting one or changing "execed". When firstRun_ is
// false, BuildVidJson has no identifier to report and nothing is posted.
bool CPelioAnalyze::UpdateVid() {
    const std::string vid = ReadProfileText("Vid", "vid", "0", GetDeviceFilePath());
    if (vid == "0") {
        return false;
    }
    std::string text;
    return BuildVidJson(vid, text) && PostVidJson(text);
}

bool CPelioAnalyze::RequestVid(std::string& vid) {
    HttpRequest request;
    {
        // The lock covers only the copy of the address, so other threads are not held up during
        // the network call.
        Hold hold(stateLock_);
        request = RequestTo(vid_);
    }
    request.headers = "content-type:multipart/form-data";
    request.useGet = true;
    request.deadlineMs = kVidDeadlineMs;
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
    Hold hold(stateLock_);
    return VidReportText(vid, deviceId_, firstRun_, text);
}

bool CPelioAnalyze::PostVidJson(const std::string& text) {
    HttpRequest request;
    {
        Hold hold(stateLock_);
        request = RequestTo(vid_);
    }
    request.headers = "content-type:application/json";
    request.body = text;
    // The status alone decides success, so the answer's headers and body are not read.
    request.skipResponse = true;
    request.deadlineMs = kVidDeadlineMs;
    HttpResponse response;
    util::_FILE_ERROR error;
    if (!SendHttpRequest(response, request, error)) {
        return false;
    }
    return response.status == 200 || response.status == 204;
}
