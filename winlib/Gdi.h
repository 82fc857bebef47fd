#pragma once
// Owners for GDI and USER drawing handles: icons, image lists, memory DCs,
// fonts, bitmaps, brushes and pens, a window's DC, the paint DC, and the
// object selected into a DC for a scope. Each is released on every path.
#include <windows.h>
#include <commctrl.h>

#include "Unique.h"

namespace wl {

template <class H>
struct GdiTraits {
    using type = H;
    static type invalid() { return nullptr; }
    static void close(type h) { DeleteObject(h); }
};
struct IconTraits {
    using type = HICON;
    static type invalid() { return nullptr; }
    static void close(type h) { DestroyIcon(h); }
};
struct ImageListTraits {
    using type = HIMAGELIST;
    static type invalid() { return nullptr; }
    static void close(type h) { ImageList_Destroy(h); }
};
struct MemoryDCTraits {      // CreateCompatibleDC / CreateDC
    using type = HDC;
    static type invalid() { return nullptr; }
    static void close(type h) { DeleteDC(h); }
};

using UniqueFont = cl::Unique<GdiTraits<HFONT>>;
using UniqueBitmap = cl::Unique<GdiTraits<HBITMAP>>;
using UniqueBrush = cl::Unique<GdiTraits<HBRUSH>>;
using UniquePen = cl::Unique<GdiTraits<HPEN>>;
using UniqueIcon = cl::Unique<IconTraits>;
using UniqueImageList = cl::Unique<ImageListTraits>;
using UniqueMemoryDC = cl::Unique<MemoryDCTraits>;

// GetDC/ReleaseDC of a window (null: the screen).
class WindowDC {
public:
    explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~WindowDC() { if (dc_) ReleaseDC(hwnd_, dc_); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return dc_; }
private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint/EndPaint around one WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND hwnd) : hwnd_(hwnd) { dc_ = BeginPaint(hwnd, &ps_); }
    ~PaintDC() { EndPaint(hwnd_, &ps_); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC get() const { return dc_; }
private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_ = nullptr;
};

// Selects an object into a DC and puts the previous one back at scope end,
// so the owner of the object may delete it afterwards.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectGuard() { if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_); }
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
private:
    HDC dc_;
    HGDIOBJ old_;
};

// An off-screen picture compatible with a DC: draw into get(), then copy it
// out in one piece (double-buffered painting). A zero size is allowed.
class MemoryCanvas {
public:
    MemoryCanvas(HDC compatibleWith, int width, int height)
        : dc_(CreateCompatibleDC(compatibleWith)),
          bitmap_(CreateCompatibleBitmap(compatibleWith, width > 0 ? width : 1, height > 0 ? height : 1)),
          select_(dc_.get(), bitmap_.get()),
          width_(width),
          height_(height)
    {
    }
    HDC get() const { return dc_.get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void CopyTo(HDC target, int x, int y) const
    {
        if (width_ > 0 && height_ > 0) BitBlt(target, x, y, width_, height_, dc_.get(), 0, 0, SRCCOPY);
    }
private:
    UniqueMemoryDC dc_;
    UniqueBitmap bitmap_;
    SelectGuard select_;   // declared last: deselects before the bitmap and DC go
    int width_;
    int height_;
};

// A top-down 32-bit DIB section (BGRA rows, no padding); bits points at its pixels.
inline UniqueBitmap MakeDib32(int width, int height, void** bits)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return UniqueBitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0));
}

// Fills a rectangle with one colour (0x00BBGGRR).
inline void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
    COLORREF old = SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

// A font of the given face and height (negative: character height in pixels).
inline UniqueFont MakeFont(const wchar_t* face, int height, bool bold = false, bool underline = false)
{
    return UniqueFont(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, face));
}

}  // namespace wl
