#pragma once
// Drives the real control panel as a user meets it: starts lumvikui.exe in
// the test prefix, waits for its main window, sends mouse and keyboard input
// with SendInput at client coordinates, reads screen pixels or saves a
// screenshot, closes it and reads its full exit code. The real service comes
// from ServiceHarness.h.
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Unique.h"

namespace paneltest {

// Polls until done() or the time is up; true when done.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs = 20);

// The panel program beside the tests.
std::wstring PanelProgram();

// The panel's settings key (HKCU REGISTRY_KEY\GENERAL), emptied.
void DeletePanelSettings();
// Writes one value of the panel's settings.
void SetPanelSetting(const std::wstring& name, DWORD type, const void* data, DWORD size);
void SetPanelSettingDword(const std::wstring& name, DWORD value);
void SetPanelSettingString(const std::wstring& name, const std::wstring& value);
// Reads one value: false when missing. Numbers are read from REG_DWORD or REG_SZ.
bool GetPanelSettingNumber(const std::wstring& name, long long* value, DWORD* type = nullptr);

// One running panel process. Terminated, if still running, when the object goes.
class Panel {
public:
    Panel() = default;
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Starts the program (default: PanelProgram()); false when it cannot be started.
    bool Start(const std::wstring& program = PanelProgram());
    // Waits until the process shows its main window (class "TForm1", caption
    // containing the product name) and it has been painted once.
    bool WaitForWindow(DWORD timeoutMs = 20000);
    HWND Window() const { return hwnd_; }
    DWORD ProcessId() const { return pid_; }
    HANDLE Process() const { return process_.get(); }
    bool Running() const;

    // Client coordinates of the main window to screen coordinates.
    POINT ToScreen(int x, int y) const;
    RECT ClientRect() const;
    // Brings the window to the front so that input reaches it.
    void Activate() const;

    // Waits until the panel's thread gets to its messages again: a change
    // under way has ended and the grid has been filled with its outcome.
    // Mouse input given before that was aimed at the old rows and is dropped.
    void WaitUntilResponsive() const;

    // Mouse and keyboard, at client coordinates of the main window. Click,
    // DoubleClick and Drag first wait until the panel is responsive, as a
    // user waits for the screen to show a change before the next gesture.
    void MoveTo(int x, int y) const;
    void Click(int x, int y) const;
    void DoubleClick(int x, int y) const;
    void Drag(int fromX, int fromY, int toX, int toY, int steps = 6) const;
    // A key pressed and released, with modifiers held around it ({VK_SHIFT}).
    void Key(WORD virtualKey, std::initializer_list<WORD> modifiers = {}) const;
    void KeyDown(WORD virtualKey) const;
    void KeyUp(WORD virtualKey) const;
    void Type(const std::wstring& text) const;

    // The screen pixel at a client point (0x00BBGGRR).
    COLORREF Pixel(int x, int y) const;
    // The screen pixels of a client rectangle, row by row (0x00BBGGRR).
    struct Snapshot {
        RECT area{};
        std::vector<COLORREF> pixels;
        COLORREF At(int x, int y) const
        {
            return pixels[static_cast<size_t>((y - area.top) * (area.right - area.left) + (x - area.left))];
        }
    };
    Snapshot Capture(const RECT& clientArea) const;
    // The window's client area as a PNG file.
    bool SaveScreenshot(const std::wstring& path) const;

    // Clicks the "Options" link and waits for the Options dialog; its
    // window, or null when it did not show.
    HWND OpenOptionsDialog() const;

    // Posts WM_CLOSE (as the user's close).
    void Close() const;
    // Waits for the end; the full exit code, or STILL_ACTIVE on time-out.
    DWORD WaitForExit(DWORD timeoutMs = 20000) const;
    void Kill();

private:
    cl::UniqueHandle process_;
    cl::UniqueHandle thread_;
    DWORD pid_ = 0;
    HWND hwnd_ = nullptr;
};

// The visible top-level "TForm1" windows of a process (0: any process).
std::vector<HWND> PanelWindows(DWORD processId = 0);

// The client area of a window (or a screen rectangle) from the screen, as PNG.
bool SaveScreenRect(const RECT& screenRect, const std::wstring& path);

// The client area of any window of the panel (the main window, a dialog, the
// About box) as the screen shows it, in that window's client coordinates.
Panel::Snapshot CaptureClient(HWND hwnd);
// Keeps what a test looked at: the window's client area as <name>.png in the
// folder that LUMVIK_SCREENSHOT_DIR names, when it is set.
void KeepScreenshot(HWND hwnd, const std::wstring& name);

using testsupport::RunAndWait;

}  // namespace paneltest
