/*
 * Computes the top-left corner that centres a form over a rectangle, and moves the form there
 * without changing its size.
 */
#include "CenterFormOver.h"

CenteredPlace CenteredOver(int formWidth, int formHeight, int top, int left, int height, int width)
{
    // A form 101 wide over left 100, width 300 gives 100 + 150 - 50 = 200.
    return CenteredPlace{left + width / 2 - formWidth / 2, top + height / 2 - formHeight / 2};
}

void CenterFormOver(wl::Form& form, int top, int left, int height, int width)
{
    const int formWidth = form.Width();
    const int formHeight = form.Height();
    CenteredPlace place = CenteredOver(formWidth, formHeight, top, left, height, width);
    form.SetBounds(place.left, place.top, formWidth, formHeight);
}
