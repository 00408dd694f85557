// Command-line escaping: an argument comes back unchanged through Windows' argument rules.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The argument rules of CommandLineToArgvW and the C runtime for one quoted argument:
// 2n backslashes before a quote give n and end the quotes, 2n+1 give n and a quote;
// backslashes elsewhere are literal.
std::string ParseQuotedArgument(const std::string& quoted) {
    std::string out;
    size_t i = 0;
    EXPECT_EQ(quoted.front(), '"');
    ++i;
    while (i < quoted.size()) {
        size_t n = 0;
        while (i < quoted.size() && quoted[i] == '\\') {
            ++n;
            ++i;
        }
        if (i < quoted.size() && quoted[i] == '"') {
            out.append(n / 2, '\\');
            if (n % 2 == 0) {
                EXPECT_EQ(i, quoted.size() - 1) << "argument ended early in " << quoted;
                return out;
            }
            out.push_back('"');
            ++i;
        } else {
            out.append(n, '\\');
            if (i < quoted.size()) {
                out.push_back(quoted[i++]);
            }
        }
    }
    ADD_FAILURE() << "no closing quote in " << quoted;
    return out;
}

TEST(EscapeForCommandLine, ComesBackUnchangedThroughArgumentParsing) {
    const std::vector<std::string> texts = {
        "[{\"l\":6,\"n\":8}]",
        "[{\"o\":\"say \\\"hi\\\"\"}]",  // JSON escapes: backslash before quote
        "[{\"p\":\"C:\\\\dir\\\\\"}]",   // backslashes before the closing quote
        "trailing backslash \\",        "trailing pair \\\\", "\\\\\\\"", "", "plain text with spaces",
    };
    for (const std::string& text : texts) {
        std::string escaped = text + "\n";
        EscapeForCommandLine(escaped);
        EXPECT_EQ(ParseQuotedArgument("\"" + escaped + "\""), text) << escaped;
    }
}

TEST(EscapeForCommandLine, StopsAtTheFirstLineFeed) {
    std::string t = "[1]\n[2]\n";
    EscapeForCommandLine(t);
    EXPECT_EQ(t, "[1]");
    std::string q = "a\"b\\\"c";
    EscapeForCommandLine(q);
    EXPECT_EQ(q, "a\\\"b\\\\\\\"c");
}

}  // namespace
