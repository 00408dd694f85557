/* Test-only helper of the demo: puts TEXT on the clipboard as Unicode text, as a user who copies
   a folder's name from another program does, so that a script can paste it into a field. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    size_t bytes;
    HGLOBAL memory;
    wchar_t* copy;
    int tries;
    if (argc != 2) {
        fprintf(stderr, "usage: window_clipboard TEXT\n");
        return 2;
    }
    bytes = (wcslen(argv[1]) + 1) * sizeof(wchar_t);
    memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == NULL) {
        return 1;
    }
    copy = (wchar_t*)GlobalLock(memory);
    if (copy == NULL) {
        GlobalFree(memory);
        return 1;
    }
    memcpy(copy, argv[1], bytes);
    GlobalUnlock(memory);
    /* The clipboard is opened by one program at a time: another may hold it for a moment. */
    for (tries = 0; !OpenClipboard(NULL); ++tries) {
        if (tries == 50) {
            GlobalFree(memory);
            fprintf(stderr, "the clipboard stays taken\n");
            return 1;
        }
        Sleep(100);
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory) == NULL) {
        CloseClipboard();
        GlobalFree(memory);
        fprintf(stderr, "SetClipboardData failed: %lu\n", GetLastError());
        return 1;
    }
    CloseClipboard();
    return 0;
}
