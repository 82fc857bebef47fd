#pragma once
// A group box: a framed caption around other controls of the same parent.
#include "Control.h"

namespace wl {

class GroupBox : public Control {
public:
    void Create(HWND parent, const std::wstring& caption, int left, int top, int width, int height)
    {
        CreateControl(L"BUTTON", BS_GROUPBOX, 0, parent, left, top, width, height, caption.c_str());
    }
};

}  // namespace wl
