/*
 * A check box window that draws itself. It registers its own class, keeps the caption, checked
 * state and colours in members, and paints the box and caption into an off-screen bitmap on
 * WM_PAINT. Mouse and Space input go to press_ first. A completed click calls Toggle, which goes
 * through SetChecked, so OnChange fires the same way for the user and for the program. Setters
 * only invalidate the window and the next paint reads the members. Messages it does not handle
 * fall through to DrawnControl, which keeps the font.
 */
#include "CheckBox.h"

#include <windowsx.h>

#include <algorithm>

#include "Gdi.h"

namespace wl {

namespace {

// Side of the square box in pixels. Paint centres it vertically and FitWidth counts it in the
// width.
constexpr int kBoxSize = 13;
constexpr int kGap = 4;   // between the box and the caption
constexpr int kSpare = 6; // after the caption, in a box sized to fit it

}  // namespace

const wchar_t CheckBox::kClassName[] = L"LumvikCheckBox";

CheckBox::CheckBox(HWND parent, const wchar_t* caption, int x, int y, int width, int height, UINT_PTR id)
    : caption_(caption ? caption : L"")
{
    RegisterClass(kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    // The caption is also the window text, so WM_GETTEXT answers it. WS_TABSTOP lets Form::TabKey
    // reach the control through GetNextDlgTabItem.
    Create(kClassName, 0, caption_.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height, parent, id);
}

void CheckBox::SetChecked(bool checked)
{
    // The early return keeps OnChange silent, and skips the repaint, when the state is set to the
    // value it already has.
    if (checked == checked_) return;
    checked_ = checked;
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
    // OnChange runs after the new state is stored, so a handler that reads Checked sees it and may
    // call SetChecked again.
    if (OnChange) OnChange(*this);
}

void CheckBox::SetCaptionColor(COLORREF color)
{
    if (color == captionColor_) return;
    captionColor_ = color;
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void CheckBox::SetBackColor(COLORREF color)
{
    backColor_ = color;
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void CheckBox::SetCaption(const std::wstring& caption)
{
    caption_ = caption;
    if (Handle()) {
        // Keeps the window text in step with caption_, so WM_GETTEXT answers the new caption.
        // Painting reads caption_ only.
        DefaultProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
        InvalidateRect(Handle(), nullptr, FALSE);
    }
}

int CheckBox::FitWidth() const
{
    WindowDC screen(nullptr);
    SelectGuard font(screen.get(), TextFont());
    RECT text = {0, 0, 0, 0};
    DrawTextW(screen.get(), caption_.c_str(), static_cast<int>(caption_.size()), &text,
              DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    // DT_CALCRECT widens text.right from 0 using the same font Paint uses. Example: a caption 60
    // pixels wide gives 13 + 4 + 60 + 6 = 83.
    return kBoxSize + kGap + text.right + kSpare;
}

void CheckBox::FillBackground(HDC dc, const RECT& client)
{
    if (backColor_ != CLR_INVALID) {
        HBRUSH brush = CreateSolidBrush(backColor_);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        return;
    }
    // The parent's brush stays the parent's and is not deleted. A null answer falls back to the
    // system button-face brush.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageW(GetParent(Handle()), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(Handle())));
    FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
}

void CheckBox::Paint(HDC dc, const RECT& client)
{
    FillBackground(dc, client);
    const bool enabled = IsWindowEnabled(Handle()) != FALSE;

    // The box is centred vertically. In a client 17 pixels high, top = (17 - 13) / 2 = 2 and
    // bottom = 15.
    RECT box = {0, (client.bottom - kBoxSize) / 2, kBoxSize, 0};
    box.bottom = box.top + kBoxSize;
    UINT state = DFCS_BUTTONCHECK;
    if (checked_) state |= DFCS_CHECKED;
    if (press_.Pressed()) state |= DFCS_PUSHED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &box, DFC_BUTTON, state);

    HGDIOBJ oldFont = SelectObject(dc, TextFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? captionColor_ : GetSysColor(COLOR_GRAYTEXT));
    RECT text = {kBoxSize + kGap, 0, client.right, client.bottom};
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (GetFocus() == Handle()) {
        RECT measured = text;
        // The first DrawTextW leaves text unchanged, so the caption is measured again to size the
        // focus rectangle.
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &measured,
                  DT_SINGLELINE | DT_LEFT | DT_NOPREFIX | DT_CALCRECT);
        const int height = measured.bottom - measured.top;
        // The rectangle adds a one-pixel margin around the text and is cut at the client's right
        // edge. With height 17 and text 13 it runs from 1 to 16.
        RECT focus = {text.left - 1, (client.bottom - height) / 2 - 1,
                      (std::min)(measured.right + 1, client.right), 0};
        focus.bottom = focus.top + height + 2;
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, oldFont);
}

LRESULT CheckBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool clicked = false;
    if (press_.Handle(Handle(), message, lParam, clicked) ||
        press_.HandleKey(Handle(), message, wParam, VK_SPACE, 0, clicked)) {
        if (clicked) Toggle();
        return 0;
    }
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        RECT client;
        GetClientRect(Handle(), &client);
        // Drawn off screen and copied in one go: no flicker while typing
        // elsewhere makes the form repaint often.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, (std::max)(1L, client.right), (std::max)(1L, client.bottom));
        HGDIOBJ old = SelectObject(mem, bitmap);
        Paint(mem, client);
        // The whole client is copied. BeginPaint's clip region limits what changes on screen.
        BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        EndPaint(Handle(), &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(Handle(), &client);
        Paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_GETDLGCODE:
        // DLGC_BUTTON does not ask for Tab, so Form::TabKey moves the focus past this control.
        return DLGC_BUTTON;
    case BM_GETCHECK:   // as a standard check box answers it, also to other processes
        return checked_ ? BST_CHECKED : BST_UNCHECKED;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        // Focus and enabled state change the focus rectangle and the grey caption, so each change
        // repaints. The base class still sees the message.
        InvalidateRect(Handle(), nullptr, FALSE);
        break;
    default:
        break;
    }
    return DrawnControl::OnMessage(message, wParam, lParam);
}

}  // namespace wl
