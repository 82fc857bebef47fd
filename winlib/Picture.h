#pragma once
// A picture with an alpha channel, decoded from PNG data through GDI+ into a
// premultiplied 32-bit bitmap and drawn with AlphaBlend.
#include <windows.h>

#include <string>

#include "Gdi.h"

namespace wl {

class Picture {
public:
    Picture() = default;
    // From an RCDATA resource of the module holding PNG (or any GDI+ format)
    // data; an empty picture when it is missing or cannot be decoded.
    static Picture FromResource(HMODULE module, const wchar_t* name);
    static Picture FromMemory(const void* data, size_t size);

    bool Empty() const { return !bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    HBITMAP Bitmap() const { return bitmap_.get(); }
    void Draw(HDC dc, int x, int y) const;

private:
    UniqueBitmap bitmap_;
    int width_ = 0;
    int height_ = 0;
};

// GDI+ started once for the process (never shut down: it is needed until exit).
bool EnsureGdiplus();
// Saves a bitmap as a PNG file through GDI+.
bool SavePng(HBITMAP bitmap, const std::wstring& path);

}  // namespace wl
