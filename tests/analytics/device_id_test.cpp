// Device ids: their form, the tracking service's answer and the texts sent for them.
#include "device_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The check looks at the length and the number of hyphens, not at where they stand or whether the
// rest is hexadecimal. Thirty-six hyphens pass too, so four is a minimum and not an exact count.
TEST(IsValidDeviceId, LengthAndHyphens) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0f8fad5bd-9cb-469f-a165-708677289500", true},    // 36, four hyphens anywhere
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},    // 35
        {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},  // 37
        {"0f8fad5bxd9cb-469f-a165-70867728950e", false},   // three hyphens
        {"------------------------------------", true},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidDeviceId(c.text.data(), c.text.size()), c.valid) << c.text;
    }
    // The length alone would pass, so this result depends on the pointer being tested before any
    // character is read.
    EXPECT_FALSE(IsValidDeviceId(nullptr, 36));
}

TEST(DeviceIdAnswer, Table) {
    struct Case {
        std::string body;
        bool ok;
        std::string id;
    };
    const std::string good = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const Case cases[] = {
        {"{\"code\":0,\"dev_id\":\"" + good + "\"}", true, "dev_id_" + good},
        {"\"dev_id\":\"" + good, true, "dev_id_" + good},  // no closing quote: to the end
        {"{\"dev_id\": \"" + good + "\"}", false, ""},     // the exact text is looked for
        {"{\"dev_id\":\"\"}", false, ""},
        {"{\"dev_id\":\"" + good.substr(1) + "\"}", false, ""},
        {"", false, ""},
        {"<html>500</html>", false, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused answer leaves the caller's identifier alone. An
        // accepted one comes back with "dev_id_" already in front, ready to be stored.
        std::string id = "unchanged";
        EXPECT_EQ(ParseDeviceIdAnswer(c.body, id), c.ok) << c.body;
        EXPECT_EQ(id, c.ok ? c.id : "unchanged") << c.body;
    }
}

TEST(DeviceIdTexts, LocalIdRequestBodyAndVid) {
    // The first two bytes make the fourth group, a165, and the other six make the last,
    // 70867728950e. The three numbers before them are padded to 8, 4 and 4 lower-case digits.
    const unsigned char tail[8] = {0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0e};
    EXPECT_EQ(FormatLocalDeviceId(0x0F8FAD5B, 0xD9CB, 0x469F, tail), "dev_id_0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(DeviceIdRequestBody("x-1"), "{\"xid\":\"x-1\"}\n");
    EXPECT_EQ(DeviceIdRequestBody(nullptr), "{\"xid\":\"\"}\n");

    std::string vid;
    EXPECT_TRUE(ParseVidAnswer("{\"vid\":\"V123\",\"x\":1}", vid));
    EXPECT_EQ(vid, "V123");
    // A space after the colon is accepted here, unlike in the device id answer, which is searched
    // for an exact text. A number in place of the string is refused.
    EXPECT_TRUE(ParseVidAnswer("{\"vid\": \"V9\"}", vid));
    EXPECT_EQ(vid, "V9");
    EXPECT_FALSE(ParseVidAnswer("{\"vid\":12}", vid));
    EXPECT_FALSE(ParseVidAnswer("{}", vid));

    std::string text;
    EXPECT_TRUE(VidReportText("V9", "dev_id_a", true, text));
    EXPECT_EQ(text, "{\"dev_ids\":[\"dev_id_a\"],\"vid\":\"V9\"}\n");
    EXPECT_FALSE(VidReportText("V9", "dev_id_a", false, text));
}

}  // namespace
