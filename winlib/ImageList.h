#pragma once
// An owned image list of small icons (32-bit colour with mask).
#include <windows.h>
#include <commctrl.h>

#include "Gdi.h"

namespace wl {

class ImageList {
public:
    ImageList(int width = 16, int height = 16);
    HIMAGELIST Handle() const { return list_.get(); }
    // Adds a copy of the icon; its index, or -1.
    int AddIcon(HICON icon);
    int Count() const;
    void Draw(int index, HDC dc, int x, int y) const;

private:
    UniqueImageList list_;
};

}  // namespace wl
