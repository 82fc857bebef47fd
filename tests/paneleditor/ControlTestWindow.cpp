/*
 * Implements the host window and the input and screen helpers that the control tests share. The
 * host fills its client area with a solid brush it owns, and returns the same brush to static
 * children, so their captions sit over the test's colour. SharedHost creates one host on first use
 * and recolours, shows and focuses it on each call. The input helpers send real input through
 * testsupport, then pump messages briefly so the controls have handled it before the test checks.
 * The pixel helpers make the window paint before they read the screen DC.
 */
#include "ControlTestWindow.h"

namespace editortest {

namespace {
const wchar_t kHostClass[] = L"LumvikEditorTestHost";
}

HostWindow::HostWindow(COLORREF color, int width, int height) : background(color), brush_(CreateSolidBrush(color))
{
    RegisterClass(kHostClass, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    Create(kHostClass, 0, L"host", WS_POPUP | WS_VISIBLE, 100, 100, width, height, nullptr);
    UpdateWindow(Handle());
}

HostWindow::~HostWindow()
{
    if (Handle()) DestroyWindow(Handle());
    DeleteObject(brush_);
}

void HostWindow::SetBackground(COLORREF color)
{
    // The old brush is freed before the new one is made, so brush_ always holds exactly one live
    // brush.
    DeleteObject(brush_);
    background = color;
    brush_ = CreateSolidBrush(color);
    // The erase flag makes WM_ERASEBKGND repaint the whole client area with the new brush.
    InvalidateRect(Handle(), nullptr, TRUE);
}

HostWindow& SharedHost(COLORREF background)
{
    // Created only on the first call, with that call's colour; later calls only recolour it
    // through SetBackground.
    static HostWindow* host = new HostWindow(background);   // left to the process's end
    host->SetBackground(background);
    ShowWindow(host->Handle(), SW_SHOW);
    SetForegroundWindow(host->Handle());
    SetFocus(host->Handle());
    UpdateWindow(host->Handle());
    return *host;
}

LRESULT HostWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(Handle(), &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush_);
        // A nonzero result tells Windows the background has been erased.
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(brush_);
    default:
        return Window::OnMessage(message, wParam, lParam);
    }
}

void Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

namespace {

POINT ToScreen(HWND hwnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    return pt;
}

}  // namespace

void MoveMouseTo(HWND hwnd, int x, int y)
{
    const POINT pt = ToScreen(hwnd, x, y);
    testsupport::MouseMoveTo(pt);
    // Waits up to 1000 ms for the cursor to reach the point, then 30 ms more so the control
    // handles the move messages.
    PumpUntil([&] {
        POINT now;
        return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
    }, 1000);
    Pump(30);
}

POINT Cursor()
{
    POINT pt{};
    GetCursorPos(&pt);
    return pt;
}

void MouseDown()
{
    testsupport::MouseDown(Cursor());
    Pump(30);
}

void MouseUp()
{
    testsupport::MouseUp(Cursor());
    Pump(30);
}

void ClickAt(HWND hwnd, int x, int y)
{
    MoveMouseTo(hwnd, x, y);
    MouseDown();
    MouseUp();
}

void PressKey(WORD vk)
{
    testsupport::KeyPress(vk);
    Pump(30);
}

COLORREF ScreenPixel(HWND hwnd, int x, int y)
{
    // Any pending WM_PAINT is handled first, so the screen holds the window's latest drawing.
    UpdateWindow(hwnd);
    const POINT pt = ToScreen(hwnd, x, y);
    HDC screen = GetDC(nullptr);
    const COLORREF color = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return color;
}

bool ScreenShows(HWND hwnd, const RECT& area, COLORREF color)
{
    UpdateWindow(hwnd);
    POINT origin = ToScreen(hwnd, 0, 0);
    HDC screen = GetDC(nullptr);
    bool found = false;
    // Rows run top to bottom with right and bottom exclusive, and the scan stops at the first
    // matching pixel.
    for (int y = area.top; y < area.bottom && !found; ++y)
        for (int x = area.left; x < area.right && !found; ++x)
            found = GetPixel(screen, origin.x + x, origin.y + y) == color;
    ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace editortest
