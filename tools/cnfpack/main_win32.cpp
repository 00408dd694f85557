// Arguments are taken as wide text and handed on as UTF-8, so that any file name works.
#include <fcntl.h>
#include <io.h>
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <iostream>

#include "cli.h"
#include "file_io.h"

int main() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        args.push_back(util::wide_to_utf8(wide[i]));
    }
    ::LocalFree(wide);
    // unpack to "-" writes the INI bytes as they are.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    return cnfpack::run(args, std::cout, std::cerr);
}
