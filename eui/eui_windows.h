// The platform headers of the toolkit's window code, in the order they need each other
// (the later ones use types of <windows.h>, so they must not be sorted before it).
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <shellapi.h>
#include <windowsx.h>
#include <gdiplus.h>
// clang-format on
