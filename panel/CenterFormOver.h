#pragma once
// Places a form centred over a rectangle given as top, left, height, width
// (the main window's bounds when it opens the About box).
#include "Form.h"

struct CenteredPlace {
    int left;
    int top;
};

// The arithmetic: halves rounded towards zero.
CenteredPlace CenteredOver(int formWidth, int formHeight, int top, int left, int height, int width);

void CenterFormOver(wl::Form& form, int top, int left, int height, int width);
