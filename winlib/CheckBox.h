#pragma once
// A check box of our own: a box and a caption drawn over its parent's
// background (transparent), in a caption colour of the caller's choice.
//
// Changing the checked state raises OnChange, whether the user clicked or
// pressed Space or the program called SetChecked; setting the state it already
// has raises nothing. What a caption colour means is left to the owner (the
// owner may, for example, undo a check in OnChange).
//
// Other processes (tests, accessibility tools) read the state with
// BM_GETCHECK and the caption with WM_GETTEXT, as of a standard check box.
//
// The background is the back colour when one is set, else the brush the
// parent answers to WM_CTLCOLORSTATIC, as for a static control.
#include <windows.h>

#include <functional>
#include <string>

#include "DrawnControl.h"
#include "PressTracker.h"

namespace wl {

class CheckBox : public DrawnControl {
public:
    CheckBox(HWND parent, const wchar_t* caption, int x, int y, int width, int height, UINT_PTR id = 0);

    bool Checked() const { return checked_; }
    void SetChecked(bool checked);

    COLORREF CaptionColor() const { return captionColor_; }
    void SetCaptionColor(COLORREF color);
    // CLR_INVALID: the parent's static-control brush.
    void SetBackColor(COLORREF color);
    std::wstring Caption() const { return caption_; }
    void SetCaption(const std::wstring& caption);
    // The width that shows the whole caption in the box's font, with a few
    // pixels to spare.
    int FitWidth() const;

    // Raised after every change of the checked state.
    std::function<void(CheckBox& sender)> OnChange;

    static const wchar_t kClassName[];

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc, const RECT& client);
    void FillBackground(HDC dc, const RECT& client);
    void Toggle() { SetChecked(!checked_); }

    std::wstring caption_;
    bool checked_ = false;
    PressTracker press_;
    COLORREF captionColor_ = GetSysColor(COLOR_BTNTEXT);
    COLORREF backColor_ = CLR_INVALID;
};

}  // namespace wl
