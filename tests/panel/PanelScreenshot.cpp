// Saves the client area of the running control panel as a PNG once it has
// been painted: lumvik_panel_screenshot <file.png> [timeout ms]. Exit code 0
// when saved, 1 when no panel window appeared, 2 when the file failed.
#include <cwchar>
#include <string>

#include "Definitions.h"
#include "PanelHarness.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    const DWORD timeout = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 30000;
    HWND panel = nullptr;
    paneltest::WaitUntil(
        [&] {
            for (HWND hwnd : paneltest::PanelWindows()) {
                wchar_t caption[256] = {};
                GetWindowTextW(hwnd, caption, 256);
                if (wcsstr(caption, PRODUCT_NAME)) panel = hwnd;
            }
            return panel != nullptr;
        },
        timeout, 100);
    if (!panel) return 1;
    Sleep(1500);   // let the icons arrive
    RECT r{};
    GetClientRect(panel, &r);
    MapWindowPoints(panel, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return paneltest::SaveScreenRect(r, argv[1]) ? 0 : 2;
}
