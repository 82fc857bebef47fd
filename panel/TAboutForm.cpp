#include "TAboutForm.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "Language.h"

TAboutForm* AboutForm = nullptr;

const wchar_t TAboutForm::kWebAddress[] = L"https://zelvan-lumvik.example/";

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kSkyBlue = 0xF0CAA6;
const int kBuildLeft = 145;
const int kBuildTop = 84;
const int kLinkRight = 260 + 134;
const int kLinkTop = 280;
const int kLinkWidth = 134;
const int kLinkHeight = 13;

// The drop shadow is a class style: a class of the box's own, so no other
// form gets a shadow through it.
const wchar_t kClassName[] = L"TAboutForm";

void WhiteBold(wl::Label& label, int left, int top, int height)
{
    label.SetFont(L"Tahoma", height, true);
    label.SetColor(kWhite);
    label.SetPosition(left, top);
}

}  // namespace

TAboutForm::TAboutForm(HWND owner, const VersionParts& version)
    : m_cLabelVersion(*this),
      m_cLabelNotice1(*this),
      m_cLabelNotice2(*this),
      m_cLabelNotice3(*this),
      m_cWeblink(*this),
      m_cLabelBuild(*this),
      m_Version(version)
{
    m_cImageAbout = wl::Picture::FromResource(GetModuleHandleW(nullptr), L"ABOUTPICTURE");

    WhiteBold(m_cLabelVersion, 50, 82, -12);
    WhiteBold(m_cLabelNotice1, 50, 104, -11);
    WhiteBold(m_cLabelNotice2, 50, 120, -11);
    WhiteBold(m_cLabelNotice3, 50, 136, -11);
    m_cLabelNotice1.SetCaption(L"\u00A9 2026 Velmarok");
    m_cLabelNotice2.SetCaption(L"Starts your programs one after the other,");
    m_cLabelNotice3.SetCaption(L"once the computer is ready for them.");
    WhiteBold(m_cLabelBuild, kBuildLeft, kBuildTop, -9);

    m_cWeblink.SetFont(L"Tahoma", -11, false, true);
    m_cWeblink.SetColor(kSkyBlue);
    m_cWeblink.SetHandCursor(true);
    m_cWeblink.SetCaption(kWebAddress);
    // Right-aligned in its box, which grows to the left where the address
    // needs more room than the box has: every letter of it opens the address.
    const int linkWidth = std::max(kLinkWidth, m_cWeblink.Width());
    m_cWeblink.SetFixedSize(linkWidth, kLinkHeight, DT_RIGHT);
    m_cWeblink.SetPosition(kLinkRight - linkWidth, kLinkTop);
    m_cWeblink.OnClick = [this](wl::Label& sender) { m_cWeblinkClick(sender); };
    m_cWeblink.OnMouseEnter = [this](wl::Label& sender) { m_cWeblinkMouseEnter(sender); };
    m_cWeblink.OnMouseLeave = [this](wl::Label& sender) { m_cWeblinkMouseLeave(sender); };

    CreateForm(kClassName, L"About", WS_POPUP, 0, 400, 300, owner, nullptr, CS_DROPSHADOW);
    AboutForm = this;
}

TAboutForm::~TAboutForm()
{
    if (AboutForm == this) AboutForm = nullptr;
}

void TAboutForm::FormShow()
{
    wchar_t text[64] = {};
    swprintf(text, 64, L"%ls%d.%d.%.2d", Language::Text(Language::TextVersionPrefix), m_Version.major,
             m_Version.minor, m_Version.release);
    m_cLabelVersion.SetCaption(text);
    swprintf(text, 64, L"(Build %d)", m_Version.build);
    m_cLabelBuild.SetCaption(text);
    // Its place follows the version text where a wider font or a longer
    // version would run into it.
    m_cLabelBuild.SetPosition(std::max(kBuildLeft, m_cLabelVersion.Left() + m_cLabelVersion.Width() + 4), kBuildTop);
}

void TAboutForm::FormClick() { Close(); }

void TAboutForm::m_cWeblinkClick(wl::Label&)
{
    // A failure to open the address is not reported; the box stays open.
    ShellExecuteW(nullptr, L"open", kWebAddress, nullptr, nullptr, SW_SHOWNORMAL);
}

void TAboutForm::m_cWeblinkMouseEnter(wl::Label& sender) { sender.SetColor(kWhite); }
void TAboutForm::m_cWeblinkMouseLeave(wl::Label& sender) { sender.SetColor(kSkyBlue); }

void TAboutForm::OnPaint(HDC dc, const RECT& client)
{
    // The picture at its own size, not stretched.
    wl::FillSolid(dc, client, RGB(0, 0, 0));
    m_cImageAbout.Draw(dc, 0, 0);
}

void TAboutForm::OnShow() { FormShow(); }

bool TAboutForm::PreTranslateMessage(MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        // Every key pressed while Alt is held goes nowhere: no Alt+F4, no
        // menu mode.
        if (GetKeyState(VK_MENU) < 0 || msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP ||
            msg.message == WM_SYSCHAR) {
            return true;
        }
        if (msg.message == WM_KEYUP && msg.wParam == VK_ESCAPE) {
            Close();
            return true;
        }
        return false;
    default:
        return false;
    }
}

LRESULT TAboutForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        m_bPressed = true;
        break;
    case WM_LBUTTONUP: {
        const bool pressed = m_bPressed;
        m_bPressed = false;
        RECT link = m_cWeblink.Bounds();
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The picture and every label but the link close the box.
        if (pressed && !PtInRect(&link, at)) {
            FormClick();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return Form::OnMessage(message, wParam, lParam);
}
