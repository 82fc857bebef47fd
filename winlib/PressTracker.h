#pragma once
// The mouse press of a control that acts on release, as a push button or a
// check box does: the left button goes down on the control, which captures
// the mouse and shows itself pressed while the pointer stays over it; a
// release over it is a click, a release elsewhere or a lost capture is none.
#include <windows.h>
#include <windowsx.h>

namespace wl {

class PressTracker {
public:
    // Handles the mouse messages of a press; true when `message` was one of
    // them. `clicked` is set by the release that makes a click.
    bool Handle(HWND hwnd, UINT message, LPARAM lParam, bool& clicked)
    {
        clicked = false;
        switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetFocus(hwnd);
            SetCapture(hwnd);
            down_ = inside_ = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        case WM_MOUSEMOVE:
            if (down_ && Inside(hwnd, lParam) != inside_) {
                inside_ = !inside_;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return true;
        case WM_LBUTTONUP:
            if (down_) {
                down_ = false;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, FALSE);
                clicked = Inside(hwnd, lParam);
            }
            return true;
        case WM_CAPTURECHANGED:
            if (down_) {
                down_ = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return true;
        default:
            return false;
        }
    }

    // Whether the control is to be drawn pressed.
    bool Pressed() const { return down_ && inside_; }

private:
    static bool Inside(HWND hwnd, LPARAM lParam)
    {
        RECT client;
        GetClientRect(hwnd, &client);
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return PtInRect(&client, pt) != FALSE;
    }

    bool down_ = false;     // the button went down on the control and is held
    bool inside_ = false;   // the pointer is over the control meanwhile
};

}  // namespace wl
