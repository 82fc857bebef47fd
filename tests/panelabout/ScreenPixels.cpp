/*
 * Copies a screen rectangle into memory once, when constructed, by drawing the screen into a
 * 32-bit top-down DIB section and keeping a copy of its bits. At then reads single pixels from
 * that copy, and CaptureClient turns a window's client area into the screen rectangle to copy.
 */
#include "ScreenPixels.h"

namespace panelparts {

ScreenPixels::ScreenPixels(const RECT& r)
    : width_(r.right - r.left), height_(r.bottom - r.top), pixels_(static_cast<size_t>(width_) * height_)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width_;
    bi.bmiHeader.biHeight = -height_;   // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The old bitmap is kept so it can be selected back before the DIB is deleted, since a bitmap
    // still selected into a DC is not deleted.
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width_, height_, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the BitBlt, so the flush makes sure the DIB bits are written before memcpy
    // reads them.
    GdiFlush();
    // If the DIB could not be made, bits stays null and the vector keeps the zeros it was created
    // with.
    if (bits) memcpy(pixels_.data(), bits, pixels_.size() * sizeof(DWORD));
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

COLORREF ScreenPixels::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    DWORD p = pixels_[static_cast<size_t>(y) * width_ + x];   // 0x00RRGGBB
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

ScreenPixels CaptureClient(HWND hwnd)
{
    RECT client = {};
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    // GetClientRect always gives left and top as 0, so right and bottom are the width and height
    // added to the screen origin.
    return ScreenPixels(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
}

}  // namespace panelparts
