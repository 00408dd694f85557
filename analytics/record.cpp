#include "record.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <sstream>

namespace {

// Index table of the indexed setters; "l", "n" and "p" share their names with the record's
// own members.
constexpr const char* kPropertyNames[kPropertyCount] = {"m", "u",  "o", "w", "re", "v", "s", "la",
                                                        "i", "id", "r", "c", "l",  "n", "t", "p"};

Json::Value ToJson(const PropertyValue& value) {
    switch (value.kind) {
    case kPropertyInt:
        return Json::Value(static_cast<Json::Int>(value.integer));
    case kPropertyInt64:
        // Written whole: a time or a size cut to its low 32 bits would be silently wrong.
        return Json::Value(static_cast<Json::Int64>(value.integer));
    default:
        return Json::Value(value.text);
    }
}

}  // namespace

const char* PropertyName(int index) {
    if (index < 0 || index >= kPropertyCount) {
        return nullptr;
    }
    return kPropertyNames[index];
}

PropertyMap MergeProperties(const PropertyMap& base, const PropertyMap& overlay) {
    PropertyMap merged = base;
    for (const auto& [name, value] : overlay) {
        merged[name] = value;
    }
    return merged;
}

Json::Value RecordToJson(const AnalyticsRecord& record) {
    Json::Value object(Json::objectValue);
    object["l"] = Json::Value(static_cast<Json::Int>(record.group));
    object["n"] = Json::Value(static_cast<Json::Int>(record.number));
    for (const auto& [name, value] : record.properties) {
        object[name] = ToJson(value);
    }
    if (!record.parameters.empty()) {
        Json::Value params(Json::objectValue);
        for (const auto& [name, value] : record.parameters) {
            params[name] = ToJson(value);
        }
        object["p"] = params;
    }
    return object;
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}

std::string RecordArrayText(const AnalyticsRecord& record) {
    Json::Value array(Json::arrayValue);
    array.append(RecordToJson(record));
    return CompactJson(array);
}

bool ParseJsonValue(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    value = Json::Value();
    // The reader throws for input it refuses to walk (nesting deeper than its limit); no
    // text read from a file or a network is allowed to end the program that way.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            return true;
        }
    } catch (const std::exception&) {
    }
    value = Json::Value();
    return false;
}

Json::Value ParseJsonText(const std::string& text) {
    Json::Value value;
    ParseJsonValue(text, value);
    return value;
}
