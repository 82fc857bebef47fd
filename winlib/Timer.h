#pragma once
// A window timer of a form: OnTimer runs on the form's thread every interval
// while enabled. Stopped when the object goes.
#include <windows.h>

#include <functional>

namespace wl {

class Form;

class Timer {
public:
    Timer(Form& owner, UINT intervalMs, bool enabled = true);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    std::function<void()> OnTimer;
    void Fire() { if (OnTimer) OnTimer(); }

    // Starts the system timer once the owner's window exists (a timer made
    // before the window starts here).
    void Attach();

private:
    Form& owner_;
    UINT interval_;
    bool enabled_;
    UINT_PTR id_;
};

}  // namespace wl
