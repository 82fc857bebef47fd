#pragma once
// Base of our own controls that draw their text themselves (check box, push
// button, progress bar): like a standard control they take their font with
// WM_SETFONT (or SetFont) and answer it to WM_GETFONT. The font is not owned.
#include <windows.h>

#include "Window.h"

namespace wl {

class DrawnControl : public Window {
public:
    // Null means the parent's font.
    void SetFont(HFONT font)
    {
        font_ = font;
        Repaint();
    }

protected:
    // What the text is drawn in: our font, else the parent's, else the GUI font.
    HFONT TextFont() const
    {
        if (font_) return font_;
        HFONT parentFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(Handle()), WM_GETFONT, 0, 0));
        return parentFont ? parentFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SETFONT:
            SetFont(reinterpret_cast<HFONT>(wParam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        default:
            return Window::OnMessage(message, wParam, lParam);
        }
    }

private:
    HFONT font_ = nullptr;
};

}  // namespace wl
