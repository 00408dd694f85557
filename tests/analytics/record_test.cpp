/*
 * Checks how an event record becomes the JSON text that is sent. A record holds a group, a number
 * and two maps of typed values; its properties become members of the object itself, while its
 * parameters are nested under "p". Common and event properties are merged by name beforehand. The
 * tests compare exact text where order and form matter and parse it back where only the values do.
 */
#include "record.h"

#include <gtest/gtest.h>

namespace {

TEST(PropertyName, IndexTableAndOutside) {
    const char* expected[] = {"m", "u", "o", "w", "re", "v", "s", "la", "i", "id", "r", "c", "l", "n", "t", "p"};
    for (int i = 0; i < kPropertyCount; ++i) {
        EXPECT_STREQ(PropertyName(i), expected[i]) << i;
    }
    // The valid indexes are 0 to 15. Outside them the result is a null pointer, which a caller
    // must test before using it as text.
    EXPECT_EQ(PropertyName(-1), nullptr);
    EXPECT_EQ(PropertyName(16), nullptr);
}

TEST(RecordJson, MembersInByteOrderWithGroupNumberAndNoEmptyParameters) {
    AnalyticsRecord r;
    r.group = 6;
    r.number = 8;
    r.properties["u"] = PropertyValue::Text("dev_id_x");
    r.properties["w"] = PropertyValue::Int(-3);
    r.properties["c"] = PropertyValue::Text("guanwang");
    r.properties["i"] = PropertyValue::Int(1700000000);
    // The group appears as "l" and the number as "n", sorted in among the properties. The text
    // ends in a line feed, and "p" is left out while there are no parameters.
    EXPECT_EQ(CompactJson(RecordToJson(r)),
              "{\"c\":\"guanwang\",\"i\":1700000000,\"l\":6,\"n\":8,\"u\":\"dev_id_x\",\"w\":-3}\n");
    EXPECT_EQ(RecordArrayText(r),
              "[{\"c\":\"guanwang\",\"i\":1700000000,\"l\":6,\"n\":8,\"u\":\"dev_id_x\",\"w\":-3}]\n");

    r.parameters["xid"] = PropertyValue::Text("abc");
    EXPECT_EQ(RecordToJson(r)["p"], ParseJsonText("{\"xid\":\"abc\"}"));
}

// Properties are written after the event's own members, so a property with the same name wins,
// even with another type.
TEST(RecordJson, PropertiesNamedLAndNReplaceTheEvent) {
    AnalyticsRecord r;
    r.group = 1;
    r.number = 2;
    r.properties["l"] = PropertyValue::Int(99);
    r.properties["n"] = PropertyValue::Text("text");
    const Json::Value v = RecordToJson(r);
    EXPECT_EQ(v["l"].asInt(), 99);
    EXPECT_EQ(v["n"].asString(), "text");
}

TEST(RecordJson, KindsAndFullSixtyFourBitValues) {
    AnalyticsRecord r;
    // The shift binds before the or, giving 1099511627776 + 7. Cut to 32 bits the value would be
    // 7, so the full text shows that no narrowing took place.
    r.properties["big"] = PropertyValue::Int64(int64_t{1} << 40 | 7);
    r.properties["neg"] = PropertyValue::Int64(-(int64_t{1} << 35));
    r.properties["small"] = PropertyValue::Int(INT32_MIN);
    r.parameters["size"] = PropertyValue::Int64(int64_t{5} << 32);
    const std::string text = CompactJson(RecordToJson(r));
    EXPECT_NE(text.find("\"big\":1099511627783"), std::string::npos) << text;
    EXPECT_NE(text.find("\"neg\":-34359738368"), std::string::npos) << text;
    EXPECT_NE(text.find("\"small\":-2147483648"), std::string::npos) << text;
    EXPECT_NE(text.find("\"size\":21474836480"), std::string::npos) << text;
}

TEST(RecordJson, CodePageBytesPassUnchangedAndSpecialCharactersAreEscaped) {
    AnalyticsRecord r;
    r.properties["o"] = PropertyValue::Text("\xce\xa2\xc8\xed \"q\" \\ \t");  // GBK bytes, quote, backslash, tab
    // The bytes are not valid UTF-8, and the writer must neither replace nor escape them. Only the
    // quote, the backslash and the tab gain a backslash.
    const std::string text = CompactJson(RecordToJson(r));
    EXPECT_NE(text.find("\"o\":\"\xce\xa2\xc8\xed \\\"q\\\" \\\\ \\t\""), std::string::npos) << text;
    EXPECT_EQ(ParseJsonText(text)["o"].asString(), r.properties["o"].text);
}

TEST(MergeProperties, OverlayReplacesOnlyItsNames) {
    PropertyMap common{{"c", PropertyValue::Text("guanwang")}, {"w", PropertyValue::Int(1)}};
    PropertyMap event{{"c", PropertyValue::Text("other")}, {"t", PropertyValue::Int(5)}};
    // The event's "c" replaces the common one, and names found in only one map are kept. The
    // result is a new map, so the common properties can serve the next event.
    const PropertyMap merged = MergeProperties(common, event);
    EXPECT_EQ(merged.at("c").text, "other");
    EXPECT_EQ(merged.at("w").integer, 1);
    EXPECT_EQ(merged.at("t").integer, 5);
    EXPECT_EQ(common.at("c").text, "guanwang") << "the common map is not changed";
}

TEST(ParseJsonText, NotJsonIsNull) {
    // Broken or empty text gives a null value and no exception, so callers test for null. A
    // comment after a complete value does no harm.
    EXPECT_TRUE(ParseJsonText("{\"a\":").isNull());
    EXPECT_TRUE(ParseJsonText("").isNull());
    EXPECT_EQ(ParseJsonText("{\"a\":1} // note\n")["a"].asInt(), 1);
}

}  // namespace
