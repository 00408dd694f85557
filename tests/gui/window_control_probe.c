/* Test-only probe of the window tests: prints one control of a top-level window, found by its
   title (the visible one: a box that has been answered may still exist, hidden) and the
   control's id, as "X Y WIDTH HEIGHT TEXT" (place relative to the top-level
   window, text in UTF-8), so a test can read what a field holds and where a control sits. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

struct search {
    int id;
    HWND found;
};

static BOOL CALLBACK find_control(HWND window, LPARAM context) {
    struct search* s = (struct search*)context;
    if (GetDlgCtrlID(window) == s->id && IsWindowVisible(window)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

struct top_search {
    const wchar_t* title;
    HWND found;
};

static BOOL CALLBACK find_top(HWND window, LPARAM context) {
    struct top_search* s = (struct top_search*)context;
    wchar_t title[256];
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 256) > 0 && wcscmp(title, s->title) == 0) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    struct top_search t;
    struct search s;
    HWND top;
    RECT outer, inner;
    wchar_t text[1024];
    char utf8[4096];
    int length;
    if (argc != 3) {
        fprintf(stderr, "usage: probe TITLE CONTROL_ID\n");
        return 2;
    }
    t.title = argv[1];
    t.found = NULL;
    EnumWindows(find_top, (LPARAM)&t);
    top = t.found;
    if (top == NULL) {
        fprintf(stderr, "no window\n");
        return 1;
    }
    s.id = _wtoi(argv[2]);
    s.found = NULL;
    EnumChildWindows(top, find_control, (LPARAM)&s);
    if (s.found == NULL) {
        fprintf(stderr, "no control %d\n", s.id);
        return 1;
    }
    GetWindowRect(top, &outer);
    GetWindowRect(s.found, &inner);
    length = (int)SendMessageW(s.found, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text);
    text[length] = 0;
    utf8[WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8 - 1, NULL, NULL)] = 0;
    printf("%ld %ld %ld %ld %s\n", inner.left - outer.left, inner.top - outer.top, inner.right - inner.left,
           inner.bottom - inner.top, utf8);
    return 0;
}
