#pragma once
// A plain top-level window to host one control under test, and the input and
// screen helpers the control tests share: real mouse and keyboard input
// through SendInput, pixels read back from the screen.
#include <windows.h>

#include <functional>

#include "TestSupport.h"
#include "Window.h"

namespace editortest {

class HostWindow : public wl::Window {
public:
    // A window at a fixed place on the screen with a solid background.
    HostWindow(COLORREF background, int width = 320, int height = 160);
    ~HostWindow() override;
    COLORREF background;
    void SetBackground(COLORREF color);

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HBRUSH brush_;
};

// One host for all tests of the process: hiding or destroying a top-level
// window costs about 2 s under Wine without a window manager. The host is
// cleared to its colour, shown and given the focus for each use.
HostWindow& SharedHost(COLORREF background);

using testsupport::PumpUntil;
void Pump(DWORD ms);

// Input at a point of a window's client area.
void MoveMouseTo(HWND hwnd, int x, int y);
void MouseDown();
void MouseUp();
void ClickAt(HWND hwnd, int x, int y);
void PressKey(WORD vk);

// The colour on the screen at a point of a window's client area (after the
// window has painted).
COLORREF ScreenPixel(HWND hwnd, int x, int y);
// Whether any pixel of the client rectangle shows the colour.
bool ScreenShows(HWND hwnd, const RECT& area, COLORREF color);

}  // namespace editortest
