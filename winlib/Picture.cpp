/*
 * Decodes image data through GDI+ into a premultiplied 32-bit bitmap owned by a Picture, draws it
 * with per-pixel alpha, and saves bitmaps as PNG files. FromMemory and SavePng first call
 * EnsureGdiplus, which starts GDI+ once. FromResource only finds the resource's bytes and passes
 * them to FromMemory. Every failure ends in an empty Picture or false, never an exception.
 */
#include "Picture.h"

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>
#include <gdiplus.h>

namespace wl {

bool EnsureGdiplus()
{
    // A function-local static runs its initialiser once, and safely across threads; a failed start
    // is remembered and never retried.
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

Picture Picture::FromResource(HMODULE module, const wchar_t* name)
{
    HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(10));   // RT_RCDATA
    if (!info) return Picture();
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return Picture();
    return FromMemory(data, SizeofResource(module, info));
}

Picture Picture::FromMemory(const void* data, size_t size)
{
    Picture picture;
    if (!EnsureGdiplus() || !data || size == 0) return picture;
    cl::ComPtr<IStream> stream;
    *stream.put() = SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size));
    if (!stream) return picture;
    Gdiplus::Bitmap decoded(stream.get());
    if (decoded.GetLastStatus() != Gdiplus::Ok) return picture;
    const int width = static_cast<int>(decoded.GetWidth());
    const int height = static_cast<int>(decoded.GetHeight());
    if (width <= 0 || height <= 0) return picture;

    // Premultiplied ARGB, as AlphaBlend wants it.
    void* bits = nullptr;
    UniqueBitmap bitmap = MakeDib32(width, height, &bits);
    if (!bitmap || !bits) return picture;
    Gdiplus::BitmapData locked{};
    locked.Width = static_cast<UINT>(width);
    locked.Height = static_cast<UINT>(height);
    // A 32-bit row never needs padding, so the stride is exactly width times four: a 10-pixel-wide
    // picture has 40-byte rows.
    locked.Stride = width * 4;
    locked.PixelFormat = PixelFormat32bppPARGB;
    locked.Scan0 = bits;
    Gdiplus::Rect all(0, 0, width, height);
    // ImageLockModeUserInputBuf makes GDI+ write the converted pixels straight into the DIB's
    // bits, so LockBits itself does the copy and the conversion to premultiplied ARGB.
    if (decoded.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                         PixelFormat32bppPARGB, &locked) != Gdiplus::Ok)
        return picture;
    decoded.UnlockBits(&locked);
    // The picture takes the bitmap only after every step has succeeded; each earlier return leaves
    // bitmap_ null, so Empty() is true.
    picture.bitmap_ = std::move(bitmap);
    picture.width_ = width;
    picture.height_ = height;
    return picture;
}

void Picture::Draw(HDC dc, int x, int y) const
{
    if (Empty()) return;
    UniqueMemoryDC source(CreateCompatibleDC(dc));
    // The guard is destroyed before source, so the bitmap is deselected before the memory DC is
    // deleted.
    SelectGuard select(source.get(), bitmap_.get());
    // A constant alpha of 255 with AC_SRC_ALPHA blends by each pixel's own alpha, which AlphaBlend
    // expects to be premultiplied.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, width_, height_, source.get(), 0, 0, width_, height_, blend);
}

bool SavePng(HBITMAP bitmap, const std::wstring& path)
{
    if (!EnsureGdiplus() || !bitmap) return false;
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    // The encoder array and the strings it points to share this one byte buffer, whose size comes
    // from the first query.
    std::vector<BYTE> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(encoders[i].MimeType) != L"image/png") continue;
        // The first encoder whose MIME type is PNG is used; when none is found, the result is
        // false.
        Gdiplus::Bitmap image(bitmap, nullptr);
        return image.Save(path.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
    }
    return false;
}

}  // namespace wl
