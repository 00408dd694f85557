/* Test-only control of the DLL-planting test: imports version.dll statically, without any care
   for the search order, so a planted copy beside it is loaded. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
    (void)instance;
    (void)previous;
    (void)command;
    (void)show;
    return (int)GetFileVersionInfoSizeW(L"kernel32.dll", NULL) > 0 ? 0 : 1;
}
