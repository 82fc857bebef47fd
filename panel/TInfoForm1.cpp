/*
 * Builds a small top-most pop-up showing a "Detecting..." label above a progress bar, and draws
 * its background and a one-pixel frame when it paints. The constructor publishes the instance in
 * the global InfoForm1 once every control is set up, and the destructor clears that global only if
 * it still points to this instance.
 */
#include "TInfoForm1.h"

TInfoForm1* InfoForm1 = nullptr;

namespace {

const COLORREF kBackground = 0xF7E0CD;
const COLORREF kFrame = 0x808080;

}  // namespace

TInfoForm1::TInfoForm1(HWND owner) : StaticText1(*this)
{
    CreateForm(L"TInfoForm1", L"InfoForm1", WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 230, 85, owner);

    m_pBar = std::make_unique<TMurxExtProgressBar>(Handle(), 15, 45, 200, 18);
    m_pBar->SetFont(Font());
    m_pBar->SetBarForeColor(0xDFA271);
    m_pBar->SetMaxValue(100);
    m_pBar->SetText("$p%");
    m_pBar->SetSingleBorderColor(SystemColor(COLOR_WINDOWFRAME));
    m_pBar->SetAlignText(taCenter);

    StaticText1.SetPosition(15, 16);
    StaticText1.SetFixedSize(200, 17);
    StaticText1.SetColor(GetSysColor(COLOR_WINDOWTEXT));
    StaticText1.SetCaption(L"Detecting...");
    // Set last, so the global never points to a form whose bar and label are not yet set up.
    InfoForm1 = this;
}

TInfoForm1::~TInfoForm1()
{
    // The check keeps a newer instance's pointer in place if it replaced this one.
    if (InfoForm1 == this) InfoForm1 = nullptr;
}

void TInfoForm1::PaintBox1Paint(HDC dc, const RECT& box)
{
    wl::FillSolid(dc, box, kBackground);
    wl::UniquePen pen(CreatePen(PS_SOLID, 1, kFrame));
    wl::SelectGuard selected(dc, pen.get());
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, w - 1, 0);
    LineTo(dc, w - 1, h - 1);
    LineTo(dc, 0, h - 1);
    LineTo(dc, 0, 0);
}

void TInfoForm1::OnPaint(HDC dc, const RECT& client) { PaintBox1Paint(dc, client); }
