// Stands in for the control panel, or for another program whose window title
// names the product. Usage:
//   lumvik_setup_fixture_window <close|ignore|hang> <title> <event> [panel]
// It signals <event> when a well-formed close request arrives (the tag, no
// sender window, 1024 zero bytes). "close" destroys its window while handling
// the request and ends; "ignore" carries on; "hang" never answers. With
// "panel" it holds the panel's mutex as long as it runs.
#include <windows.h>

#include <cwchar>

#include "CloseRequest.h"
#include "Definitions.h"
#include "Unique.h"

namespace {

enum class Mode { Close, Ignore, Hang };
Mode g_mode = Mode::Ignore;
HANDLE g_received = nullptr;

bool IsWellFormed(WPARAM sender, const COPYDATASTRUCT* data)
{
    if (sender != 0 || data->cbData != 1024 || data->lpData == nullptr) return false;
    const BYTE* bytes = static_cast<const BYTE*>(data->lpData);
    for (DWORD i = 0; i < data->cbData; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data == nullptr || data->dwData != CloseRequestTag) return 0;
        if (IsWellFormed(wParam, data)) SetEvent(g_received);
        if (g_mode == Mode::Close) DestroyWindow(hwnd);
        if (g_mode == Mode::Hang) Sleep(INFINITE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 10;
    if (std::wcscmp(argv[1], L"close") == 0) g_mode = Mode::Close;
    else if (std::wcscmp(argv[1], L"hang") == 0) g_mode = Mode::Hang;
    cl::UniqueHandle received(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]));
    if (!received) return 11;
    g_received = received.get();

    cl::UniqueHandle mutex;
    if (argc > 4 && std::wcscmp(argv[4], L"panel") == 0) {
        mutex.reset(CreateMutexW(nullptr, TRUE, PANEL_MUTEX_NAME));
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 12;
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumvikSetupFixtureWindow";
    if (!RegisterClassW(&wc)) return 13;
    // Hidden on purpose: the installer looks at hidden windows too.
    if (!CreateWindowExW(0, wc.lpszClassName, argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, wc.hInstance, nullptr)) {
        return 14;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
