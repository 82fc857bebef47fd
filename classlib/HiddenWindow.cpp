#include "HiddenWindow.h"

#include <stdexcept>

namespace cl {

namespace {

const wchar_t kClassName[] = L"LumvikHiddenWindow";

ATOM RegisterOnce()
{
    static const ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;   // replaced per window once its object is known
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

}  // namespace

HiddenWindow::HiddenWindow(const wchar_t* caption)
{
    if (!RegisterOnce()) throw std::runtime_error("RegisterClassExW failed");
    // A top-level window (not message-only): session notifications and
    // broadcasts are delivered to it, and it is simply never shown.
    hwnd_ = CreateWindowExW(0, kClassName, caption, WS_OVERLAPPEDWINDOW, 0, 0, 335, 147, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) throw std::runtime_error("CreateWindowExW failed");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HiddenWindow::WindowProc));
}

HiddenWindow::~HiddenWindow()
{
    // Back to the plain procedure first: no message may reach a half-destroyed object.
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

LRESULT HiddenWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK HiddenWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<HiddenWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Nothing may unwind through the system's message dispatch: the message
    // is dropped, the window and its thread go on.
    try {
        return self->Dispatch(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

}  // namespace cl
