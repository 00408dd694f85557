#include "command_line.h"

void EscapeForCommandLine(std::string& text) {
    const size_t end = text.find('\n');
    const std::string in = text.substr(0, end);
    std::string out;
    out.reserve(in.size() + in.size() / 4 + 2);
    size_t backslashes = 0;
    for (char c : in) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote of the argument follows: trailing backslashes must not escape it.
    out.append(backslashes * 2, '\\');
    text = std::move(out);
}
