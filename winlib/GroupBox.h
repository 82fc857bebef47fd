#pragma once
// A group box: a caption on an etched frame around other controls of a form.
//
// It is no window but a frame its form draws: the form calls Draw from its
// OnPaint. A child window there would cover the labels the form draws inside
// it (a form clips its children) and leave its inside unpainted; drawn by the
// form, the labels come out above it and its inside is the form's own colour.
#include <windows.h>

#include <string>

#include "Gdi.h"

namespace wl {

class GroupBox {
public:
    // Position and size in the form's client coordinates.
    void Create(const std::wstring& caption, int left, int top, int width, int height)
    {
        caption_ = caption;
        bounds_ = RECT{left, top, left + width, top + height};
    }
    const std::wstring& Caption() const { return caption_; }
    RECT Bounds() const { return bounds_; }

    // Draws the frame, then the caption in font on the background colour
    // that the form has under it.
    void Draw(HDC dc, HFONT font, COLORREF background) const
    {
        SelectGuard select(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // The frame's top line runs through the middle of the caption.
        RECT frame = bounds_;
        frame.top += tm.tmHeight / 2 - 1;
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (caption_.empty()) return;
        SIZE size{};
        GetTextExtentPoint32W(dc, caption_.c_str(), static_cast<int>(caption_.size()), &size);
        const RECT text{bounds_.left + kCaptionIndent, bounds_.top, bounds_.left + kCaptionIndent + size.cx,
                        bounds_.top + tm.tmHeight};
        FillSolid(dc, text, background);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        TextOutW(dc, text.left, text.top, caption_.c_str(), static_cast<int>(caption_.size()));
    }

private:
    static constexpr int kCaptionIndent = 8;
    std::wstring caption_;
    RECT bounds_{};
};

}  // namespace wl
