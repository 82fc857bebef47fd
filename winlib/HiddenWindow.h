#pragma once
// A window that is never shown, used only for its handle: it receives the
// messages sent or posted to it on the thread that constructed it, whose
// message loop must therefore run. Derived classes override Dispatch and pass
// what they do not handle to the inherited Dispatch (the default handling).
#include "Window.h"

namespace wl {

class HiddenWindow : public Window {
public:
    // Registers the window class once per process and creates the window on
    // the calling thread. Throws std::runtime_error when it cannot be created.
    explicit HiddenWindow(const wchar_t* caption);

protected:
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) final;
};

}  // namespace wl
