// The analytics record: properties and parameters by name, and its JSON text as the
// collection endpoint and the cache file expect it.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

// Kinds of a property value; the record writer and the cache readers depend on the numbers.
enum PropertyKind : int32_t { kPropertyInt = 0, kPropertyInt64 = 1, kPropertyText = 2 };

struct PropertyValue {
    int32_t kind = kPropertyInt;
    int64_t integer = 0;
    std::string text;

    static PropertyValue Int(int32_t v) { return {kPropertyInt, static_cast<int64_t>(v), {}}; }
    static PropertyValue Int64(int64_t v) { return {kPropertyInt64, v, {}}; }
    static PropertyValue Text(std::string v) { return {kPropertyText, 0, std::move(v)}; }
    bool operator==(const PropertyValue& o) const { return kind == o.kind && integer == o.integer && text == o.text; }
};

// std::string compares through char_traits<char>, i.e. as unsigned bytes: the order the JSON
// library writes members in.
using PropertyMap = std::map<std::string, PropertyValue>;

struct AnalyticsRecord {
    int32_t mode = 0;  // delivery mode of the asynchronous path
    int32_t group = 0;
    int32_t number = 0;
    PropertyMap properties;
    PropertyMap parameters;
};

// The indexed properties, by what they carry; PropertyName gives each one's member name.
enum PropertyIndex : int {
    kPropertyApplication = 0,  // "m": the application identifier
    kPropertyDevice = 1,       // "u": the device identifier, set by the client itself
    kPropertySystem = 2,       // "o": the operating system's product name
    kPropertyW = 3,            // "w"
    kPropertyVersion = 4,      // "re": the package version of the configuration
    kPropertyV = 5,            // "v"
    kPropertyS = 6,            // "s"
    kPropertyLa = 7,           // "la"
    kPropertyStartTime = 8,    // "i": the run's start time
    kPropertyId = 9,           // "id"
    kPropertyR = 10,           // "r"
    kPropertyChannel = 11,     // "c": the distribution channel
    kPropertyGroup = 12,       // "l": the event group's member
    kPropertyNumber = 13,      // "n": the event number's member
    kPropertyTime = 14,        // "t": the event time
    kPropertyParameters = 15,  // "p": the parameter object's member
    kPropertyCount = 16
};

// Member name of an indexed property (0 "m" ... 15 "p"); nullptr outside the table.
const char* PropertyName(int index);

// Copies base, then overlay over it (an overlay entry replaces a base entry of its name).
PropertyMap MergeProperties(const PropertyMap& base, const PropertyMap& overlay);

// The record as one JSON object: "l", "n", every property (an "l" or "n" property replaces
// the event's), and "p" only when there are parameters.
Json::Value RecordToJson(const AnalyticsRecord& record);

// Compact JSON text followed by a line feed, bytes of texts passed through unchanged
// (they are in the system code page; the poster converts the whole body to UTF-8).
std::string CompactJson(const Json::Value& value);

// The text that is posted: an array holding the record's object, compact, with a line feed.
std::string RecordArrayText(const AnalyticsRecord& record);

// Parses one JSON text; a null value when it is not JSON (or nests too deep to read).
Json::Value ParseJsonText(const std::string& text);
// The same, saying whether the text was JSON; never throws.
bool ParseJsonValue(const std::string& text, Json::Value& value);
