#pragma once
// A borderless, always-on-top pop-up with a "Detecting..." text and a
// progress bar. Created with the other forms at the panel's start and kept
// for the program's life; nothing in the panel shows it or changes it.
#include <windows.h>

#include <memory>

#include "Form.h"
#include "TMurxExtProgressBar.h"

class TInfoForm1 : public wl::Form {
public:
    explicit TInfoForm1(HWND owner);
    ~TInfoForm1() override;

    TMurxExtProgressBar& MurxExtProgressBar1() { return *m_pBar; }
    wl::Label StaticText1;

    void PaintBox1Paint(HDC dc, const RECT& box);

protected:
    void OnPaint(HDC dc, const RECT& client) override;

private:
    std::unique_ptr<TMurxExtProgressBar> m_pBar;
};

// The program's pop-up while it exists, else null.
extern TInfoForm1* InfoForm1;
