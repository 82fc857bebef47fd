// The window base: binding at creation, dispatch, exceptions kept inside the
// window procedure, and the object/window life cycle in both orders.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Window.h"

namespace {

const wchar_t kClass[] = L"LumvikWindowTest";

// A window that records every message it receives and notes whether Handle() is already set at
// WM_CREATE. It throws on WM_APP when built with true, answers WM_APP + 1 with 42 and flags
// OnDestroyed.
class Probe : public wl::Window {
public:
    explicit Probe(bool throwOnPaint = false) : throwOnPaint_(throwOnPaint)
    {
        // Registers the class on each construction, before creating the window from it.
        RegisterClass(kClass, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
        Create(kClass, 0, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr);
    }
    std::vector<UINT> seen;
    bool handleAtCreate = false;
    bool destroyed = false;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back(message);
        if (message == WM_CREATE) handleAtCreate = Handle() != nullptr;
        if (message == WM_APP && throwOnPaint_) throw std::runtime_error("boom");
        if (message == WM_APP + 1) return 42;
        return Window::OnMessage(message, wParam, lParam);
    }
    void OnDestroyed() override { destroyed = true; }

private:
    bool throwOnPaint_;
};

// Searches the recorded messages in order for the given one.
bool Saw(const std::vector<UINT>& seen, UINT message)
{
    for (UINT m : seen) {
        if (m == message) return true;
    }
    return false;
}

}  // namespace

TEST(WindowBase, ObjectIsBoundBeforeCreateMessages)
{
    Probe probe;
    ASSERT_NE(probe.Handle(), nullptr);
    // WM_NCCREATE comes before WM_CREATE, so seeing it recorded proves the object was bound before
    // creation finished.
    EXPECT_TRUE(Saw(probe.seen, WM_NCCREATE));
    EXPECT_TRUE(Saw(probe.seen, WM_CREATE));
    EXPECT_TRUE(probe.handleAtCreate);
    EXPECT_EQ(SendMessageW(probe.Handle(), WM_APP + 1, 0, 0), 42);
}

TEST(WindowBase, ExceptionStaysInsideTheWindowProcedure)
{
    std::string reported;
    // The handler captures a local by reference, so it is cleared at the end before that local
    // goes out of scope.
    wl::Window::SetExceptionHandler([&](const char* what) { reported = what; });
    Probe probe(true);
    SendMessageW(probe.Handle(), WM_APP, 0, 0);
    EXPECT_EQ(reported, "boom");
    // The window still works afterwards.
    EXPECT_EQ(SendMessageW(probe.Handle(), WM_APP + 1, 0, 0), 42);
    wl::Window::SetExceptionHandler(nullptr);
}

TEST(WindowBase, WindowDestroyedFirstUnbindsTheObject)
{
    Probe probe;
    // The window is destroyed through the API, not through the object, so the object must drop its
    // handle and get OnDestroyed.
    DestroyWindow(probe.Handle());
    EXPECT_EQ(probe.Handle(), nullptr);
    EXPECT_TRUE(probe.destroyed);
}

TEST(WindowBase, ObjectDestroyedFirstDestroysTheWindow)
{
    HWND hwnd = nullptr;
    {
        Probe probe;
        hwnd = probe.Handle();
        ASSERT_TRUE(IsWindow(hwnd));
    }
    // The object's destructor destroys its window.
    EXPECT_FALSE(IsWindow(hwnd));
}
