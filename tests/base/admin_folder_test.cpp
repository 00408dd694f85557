// Which folder of the shared application-data folder the elevated program may use.
#include "admin_folder.h"

#include <gtest/gtest.h>

namespace {

using util::folder_facts;
using util::folder_verdict;

TEST(AdminFolder, OnlyAnAbsentNameOrTheAdministratorsOwnPlainFolderIsUsed) {
    struct Case {
        const char* what;
        folder_facts facts;
        folder_verdict verdict;
    };
    const Case cases[] = {
        {"absent: created", {false, false, false, false}, folder_verdict::create},
        {"absent behind a link: refused", {false, false, true, false}, folder_verdict::refuse},
        {"a plain folder of the administrators", {true, true, false, true}, folder_verdict::use},
        {"a folder a user made first", {true, true, false, false}, folder_verdict::refuse},
        {"a junction to anywhere, even an administrators' folder", {true, true, true, true}, folder_verdict::refuse},
        {"a file of that name", {true, false, false, true}, folder_verdict::refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(util::judge_folder(c.facts), c.verdict);
    }
}

}  // namespace
