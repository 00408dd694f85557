// Device identifiers and the texts exchanged with the tracking and vid services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char kDeviceIdPrefix[] = "dev_id_";

// A service identifier: exactly 36 characters with at least four hyphens.
bool IsValidDeviceId(const char* text, size_t length);

// "dev_id_" + the GUID in lower-case hexadecimal, groups of 8-4-4-4-12.
std::string FormatLocalDeviceId(uint32_t data1, uint16_t data2, uint16_t data3, const unsigned char data4[8]);

// Body of the tracking request: {"xid":"<xid or empty>"} and a line feed.
std::string DeviceIdRequestBody(const char* xid);

// The identifier in a tracking answer: true and "dev_id_" + the "dev_id" value when the
// answer carries a valid one.
bool ParseDeviceIdAnswer(const std::string& body, std::string& deviceId);

// The vid in a vid-service answer: the text between the two double quotes after "vid":.
bool ParseVidAnswer(const std::string& body, std::string& vid);

// {"dev_ids":[...],"vid":"..."} and a line feed; false when there is no identifier to report.
bool VidReportText(const std::string& vid, const std::string& deviceId, bool firstRun, std::string& text);
