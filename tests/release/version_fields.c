/* Prints the version information of a program file as Windows reads it, one "Name=Value" line
 * each in UTF-8: the fixed file and product versions, then the strings of the first
 * translation. Exit code 1 when the file has no version information.
 *   version_fields FILE */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

/* Reads a file's version resource into one heap block, looks up its parts and prints each as a
   UTF-8 line. The fixed versions come first, then the first translation, whose two numbers form
   the path under which the named strings are looked up. The pointers that the lookups return point
   into that block, so it is freed only after the last line is printed. A lookup of the fixed part
   or the translation that fails ends the run with 1, while a missing string is just left out. */
static void print_utf8(const wchar_t* name, const wchar_t* value) {
    char buffer[1024];
    wchar_t line[600];
    _snwprintf(line, 599, L"%ls=%ls\n", name, value);
    line[599] = 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, buffer, sizeof buffer, NULL, NULL);
    /* The count includes the terminating null, which is not written; 0 means the conversion
       failed. */
    if (n > 1) {
        fwrite(buffer, 1, (size_t)(n - 1), stdout);
    }
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: version_fields FILE\n", stderr);
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        fprintf(stderr, "no version information (error %lu)\n", GetLastError());
        return 1;
    }
    void* data = malloc(size);
    if (!data || !GetFileVersionInfoW(argv[1], 0, size, data)) {
        fprintf(stderr, "GetFileVersionInfoW failed (error %lu)\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (!VerQueryValueW(data, L"\\", (void**)&fixed, &length) || length < sizeof *fixed) {
        fputs("no fixed file information\n", stderr);
        return 1;
    }
    wchar_t text[64];
    /* Each half holds two 16-bit numbers: 0x00010002 and 0x00030004 print as 1.2.3.4. */
    _snwprintf(text, 63, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    text[63] = 0;
    print_utf8(L"FixedFileVersion", text);
    _snwprintf(text, 63, L"%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
               HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    text[63] = 0;
    print_utf8(L"FixedProductVersion", text);

    WORD* translation = NULL;
    /* The length is in bytes here: 4 covers one pair of language and code page. */
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4) {
        fputs("no translation\n", stderr);
        return 1;
    }
    /* For example 0x0409 and 0x04b0 give 040904b0, the form that the string table's name has. */
    _snwprintf(text, 63, L"%04x%04x", translation[0], translation[1]);
    text[63] = 0;
    print_utf8(L"Translation", text);
    static const wchar_t* const names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                                           L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                                           L"ProductName",  L"ProductVersion",  L"SettingsProfile"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        wchar_t query[128];
        _snwprintf(query, 127, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], names[i]);
        query[127] = 0;
        wchar_t* value = NULL;
        if (VerQueryValueW(data, query, (void**)&value, &length) && value) {
            print_utf8(names[i], value);
        }
    }
    free(data);
    return 0;
}
