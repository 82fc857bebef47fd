#include "HiddenWindow.h"

namespace wl {

namespace {
const wchar_t kClassName[] = L"LumvikHiddenWindow";
}

HiddenWindow::HiddenWindow(const wchar_t* caption)
{
    RegisterClass(kClassName, 0, nullptr, nullptr);
    // A top-level window (not message-only): session notifications and
    // broadcasts are delivered to it, and it is simply never shown.
    Create(kClassName, 0, caption, WS_OVERLAPPEDWINDOW, 0, 0, 335, 147, nullptr);
}

LRESULT HiddenWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

LRESULT HiddenWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nobody may be asked about a failure here (a service has no desktop to
    // show a message on): the message is dropped, the window and its thread
    // go on.
    try {
        return Dispatch(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

}  // namespace wl
