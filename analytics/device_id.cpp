/*
 * Builds and reads the short texts of the device identifier and vid exchanges, without touching
 * network or files. Locally formatted GUIDs and identifiers from an answer both get the prefix
 * here, so callers store and report one form. The parsers search the body for literal key text
 * instead of parsing JSON, and they leave their output unchanged when they return false.
 */
#include "device_id.h"

#include <json/value.h>

#include <cstdio>

#include "record.h"

bool IsValidDeviceId(const char* text, size_t length) {
    if (text == nullptr || length != 36) {
        return false;
    }
    // Only the count of hyphens is tested, not their positions or the other characters; the loop
    // stops at the fourth.
    int hyphens = 0;
    for (size_t i = 0; i < length && hyphens < 4; ++i) {
        if (text[i] == '-') {
            ++hyphens;
        }
    }
    return hyphens >= 4;
}

std::string FormatLocalDeviceId(uint32_t data1, uint16_t data2, uint16_t data3, const unsigned char data4[8]) {
    // 32 digits and four hyphens make 36 characters, 37 with the terminator.
    char guid[40];
    std::snprintf(guid, sizeof guid, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(data1),
                  static_cast<unsigned>(data2), static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3],
                  data4[4], data4[5], data4[6], data4[7]);
    return std::string(kDeviceIdPrefix) + guid;
}

std::string DeviceIdRequestBody(const char* xid) {
    Json::Value body(Json::objectValue);
    body["xid"] = xid ? xid : "";
    return CompactJson(body);
}

bool ParseDeviceIdAnswer(const std::string& body, std::string& deviceId) {
    static const std::string marker = "\"dev_id\":\"";
    const size_t at = body.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    const size_t start = at + marker.size();
    const size_t quote = body.find('"', start);
    // Without a closing quote the candidate runs to the end of the body, and the length test
    // decides.
    const std::string candidate = body.substr(start, quote == std::string::npos ? std::string::npos : quote - start);
    if (candidate.empty() || !IsValidDeviceId(candidate.data(), candidate.size())) {
        return false;
    }
    deviceId = kDeviceIdPrefix + candidate;
    return true;
}

bool ParseVidAnswer(const std::string& body, std::string& vid) {
    const size_t at = body.find("\"vid\":");
    if (at == std::string::npos) {
        return false;
    }
    // The key text is six characters long, so the search starts after its colon and spaces before
    // the value do no harm.
    const size_t open = body.find('"', at + 6);
    if (open == std::string::npos) {
        return false;
    }
    const size_t close = body.find('"', open + 1);
    if (close == std::string::npos) {
        return false;
    }
    vid = body.substr(open + 1, close - open - 1);
    return true;
}

bool VidReportText(const std::string& vid, const std::string& deviceId, bool firstRun, std::string& text) {
    Json::Value ids(Json::arrayValue);
    if (firstRun) {
        ids.append(deviceId);
    }
    if (ids.empty()) {
        return false;
    }
    Json::Value report(Json::objectValue);
    report["vid"] = vid;
    report["dev_ids"] = ids;
    text = CompactJson(report);
    return true;
}
