#pragma once
// The press of a control that acts on release, as a push button or a check
// box does. By the mouse: the left button goes down on the control, which
// captures the mouse and shows itself pressed while the pointer stays over
// it; a release over it is a click, a release elsewhere or a lost capture is
// none. By the keyboard: one of the control's keys goes down while it has the
// focus and shows it pressed; the release of that key is a click, and a focus
// that moves on meanwhile cancels the press, so a key pressed on one control
// never acts on the next.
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

    // Handles the key messages of a press by `key` or `otherKey` (0: none)
    // and the loss of the focus; true when `message` was consumed (the focus
    // loss never is: the control may want it too). `clicked` is set by the
    // release that makes a click.
    bool HandleKey(HWND hwnd, UINT message, WPARAM wParam, WPARAM key, WPARAM otherKey, bool& clicked)
    {
        clicked = false;
        const bool ours = wParam != 0 && (wParam == key || wParam == otherKey);
        switch (message) {
        case WM_KEYDOWN:
            if (!ours) return false;
            if (key_ == 0) {   // a repeat, or the other key meanwhile, changes nothing
                key_ = wParam;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return true;
        case WM_KEYUP:
            if (!ours) return false;
            if (key_ == wParam) {
                key_ = 0;
                InvalidateRect(hwnd, nullptr, FALSE);
                clicked = true;
            }
            return true;
        case WM_KILLFOCUS:
            if (key_ != 0) {
                key_ = 0;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return false;
        default:
            return false;
        }
    }

    // Whether the control is to be drawn pressed.
    bool Pressed() const { return (down_ && inside_) || key_ != 0; }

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
    WPARAM key_ = 0;        // the key that went down on the control and is held
};

}  // namespace wl
