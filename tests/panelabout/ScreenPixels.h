#pragma once
// Reading what a window shows, the way a user sees it: the screen's pixels
// (Xvfb), not the window's own drawing calls.
#include <windows.h>

#include <functional>
#include <vector>

#include "TestSupport.h"

namespace panelparts {

class ScreenPixels {
public:
    // Copies the screen rectangle at the moment of the call.
    explicit ScreenPixels(const RECT& screenRect);
    // Colour at x, y relative to the rectangle's top left (0x00BBGGRR).
    COLORREF At(int x, int y) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_;
    int height_;
    std::vector<DWORD> pixels_;
};

// The client area of hwnd as shown on the screen.
ScreenPixels CaptureClient(HWND hwnd);

using testsupport::PumpUntil;

}  // namespace panelparts
