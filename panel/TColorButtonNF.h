#pragma once
// The panel's push button: draws itself in a face colour and a caption colour
// of its own and takes a third colour while the mouse is over it. While it has
// the focus it draws a dotted frame inside its edge, in the caption colour;
// being a dialog's default button changes nothing in the drawing.
//
// The face is drawn in HoverColor while the pointer is over the button and in
// BackColor otherwise; BackColor itself never changes with the hover, so a
// button hidden or disabled under the pointer (which then gets no mouse-leave)
// is drawn in its normal colour when it shows again away from the pointer.
#include <windows.h>

#include <functional>
#include <string>

#include "DrawnControl.h"
#include "PressTracker.h"

class TColorButtonNF : public wl::DrawnControl {
public:
    TColorButtonNF(HWND parent, const wchar_t* caption, int x, int y, int width, int height, UINT_PTR id = 0);

    COLORREF BackColor() const { return FBackColor; }
    COLORREF ForeColor() const { return FForeColor; }
    COLORREF HoverColor() const { return FHoverColor; }
    void SetBackColor(COLORREF color);
    void SetForeColor(COLORREF color);
    void SetHoverColor(COLORREF color);
    void SetCaption(const std::wstring& caption);
    // Whether the button is its dialog's default button: remembered, and
    // changes nothing in the drawing.
    void SetButtonStyle(bool isDefault);

    // The face colour the next paint uses.
    COLORREF FaceColor() const { return m_bHovered ? FHoverColor : FBackColor; }

    // Raised by a click, or by the release of Space or Enter pressed while
    // the button had the focus (and kept it).
    std::function<void(TColorButtonNF& sender)> OnClick;

    static const wchar_t kClassName[];

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawButton(HDC dc, RECT rect, bool pressed, bool disabled);
    static void DrawDottedFrame(HDC dc, const RECT& rect, COLORREF color);
    void SetHovered(bool hovered);
    bool PointerIsOver() const;
    void Click();

    std::wstring m_sCaption;
    bool IsFocused = false;
    COLORREF FBackColor;
    COLORREF FForeColor;
    COLORREF FHoverColor;
    bool m_bHovered = false;
    wl::PressTracker m_Press;   // by the mouse, Space or Enter
};
