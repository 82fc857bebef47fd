#pragma once
// Up-down arrows that report the direction of each step and change nothing
// themselves (no position of their own, no text in a buddy): the owner
// decides what a step does.
#include <commctrl.h>

#include <functional>

#include "Control.h"

namespace wl {

class StepButtons : public UpDown {
public:
    void Create(HWND parent, int left, int top, int width, int height)
    {
        UpDown::Create(parent, nullptr, left, top, width, height);
        // A range with its low end first, so that the upper arrow steps up.
        SetRange(-999999, 999999);
        SetPosition(0);
    }
    std::function<void(bool up)> OnStep;

    LRESULT HandleNotify(NMHDR* header) override
    {
        if (header->code != UDN_DELTAPOS) return 0;
        const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
        if (OnStep && change->iDelta != 0) OnStep(change->iDelta > 0);
        return 1;   // the position never moves
    }
};

}  // namespace wl
