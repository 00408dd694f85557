// Quoting a text so that it stands as one double-quoted argument of a Windows command line
// and comes back unchanged through the platform's argument parsing (CommandLineToArgvW and
// the C runtime follow the same backslash rules).
#pragma once

#include <string>

// Keeps the text up to its first line feed (the JSON writer's last character), puts a
// backslash before each double quote and doubles every run of backslashes that stands before
// a double quote or at the end.
void EscapeForCommandLine(std::string& text);
