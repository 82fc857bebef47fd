/*
 * An owner-drawn push button in its own window class, with settable face, text and hover colours,
 * that paints itself in full. m_Press takes mouse input and Space/Enter; when it reports a click,
 * Click calls OnClick. The hover flag is set on the first mouse move, which also asks Windows for
 * a leave notice. It is cleared on leave, disable or hide, and checked again at paint time. The
 * colour, default-style and hover setters all go through SetDrawn.
 */
#include "TColorButtonNF.h"

#include <windowsx.h>

const wchar_t TColorButtonNF::kClassName[] = L"TColorButtonNF";

TColorButtonNF::TColorButtonNF(HWND parent, const wchar_t* caption, int x, int y, int width, int height,
                               UINT_PTR id)
    : m_sCaption(caption ? caption : L""),
      FBackColor(GetSysColor(COLOR_BTNFACE)),
      FForeColor(GetSysColor(COLOR_BTNTEXT)),
      FHoverColor(GetSysColor(COLOR_BTNFACE))
{
    // No background brush: WM_ERASEBKGND does nothing and WM_PAINT covers the whole client area.
    RegisterClass(kClassName, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    Create(kClassName, 0, m_sCaption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height, parent, id);
}

void TColorButtonNF::SetBackColor(COLORREF color) { SetDrawn(FBackColor, color); }

void TColorButtonNF::SetForeColor(COLORREF color) { SetDrawn(FForeColor, color); }

void TColorButtonNF::SetHoverColor(COLORREF color) { SetDrawn(FHoverColor, color); }

void TColorButtonNF::SetCaption(const std::wstring& caption)
{
    m_sCaption = caption;
    // Keeps the window's own text in step; painting always uses m_sCaption, so the caption is kept
    // even before the window exists.
    if (Handle()) DefaultProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_sCaption.c_str()));
    Repaint();
}

// The default-button flag is kept in IsFocused; WM_GETDLGCODE reports it as the default push
// button.
void TColorButtonNF::SetButtonStyle(bool isDefault) { SetDrawn(IsFocused, isDefault); }

void TColorButtonNF::SetHovered(bool hovered) { SetDrawn(m_bHovered, hovered); }

bool TColorButtonNF::PointerIsOver() const
{
    POINT pt;
    // True only when the topmost window under the cursor is this one; a window covering it counts
    // as not over.
    return IsWindowVisible(Handle()) && GetCursorPos(&pt) && WindowFromPoint(pt) == Handle();
}

void TColorButtonNF::Click()
{
    if (OnClick) OnClick(*this);
}

void TColorButtonNF::DrawButton(HDC dc, RECT rect, bool pressed, bool disabled)
{
    // Pressed look: a one-pixel shadow outline, then the inner area shrunk by 1 and moved 1 right
    // and down. For example, 0,0,80,24 becomes 2,2,80,24, so the face and caption seem to sink.
    if (pressed) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
        Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        InflateRect(&rect, -1, -1);
        OffsetRect(&rect, 1, 1);
    } else {
        // DFCS_ADJUSTRECT shrinks rect to the inside of the frame, so the face fill below leaves
        // the edge intact.
        DrawFrameControl(dc, &rect, DFC_BUTTON,
                         DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (disabled ? DFCS_INACTIVE : 0));
    }

    HBRUSH face = CreateSolidBrush(FaceColor());
    FillRect(dc, &rect, face);
    DeleteObject(face);

    HGDIOBJ oldFont = SelectObject(dc, TextFont());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, FForeColor);
    if (!disabled) {
        DrawTextW(dc, m_sCaption.c_str(), static_cast<int>(m_sCaption.size()), &rect,
                  DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    } else {
        // DrawStateW needs an explicit position, so the text is centred by hand: a 40-pixel
        // caption in a 76-pixel rect starts 18 pixels in.
        SIZE size = {};
        GetTextExtentPoint32W(dc, m_sCaption.c_str(), static_cast<int>(m_sCaption.size()), &size);
        const int left = rect.left + (rect.right - rect.left - size.cx) / 2;
        const int top = rect.top + (rect.bottom - rect.top - size.cy) / 2;
        DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(m_sCaption.c_str()),
                   static_cast<WPARAM>(m_sCaption.size()), left, top, size.cx, size.cy, DST_TEXT | DSS_DISABLED);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);

    // The focus, so that a keyboard user sees which button Space or Enter
    // presses: dotted in the caption's colour, which reads on any face (an
    // inverted focus rectangle turns brown on a blue one).
    if (GetFocus() == Handle()) {
        // One pixel further in, so the dots sit inside the face and not on the edge.
        InflateRect(&rect, -1, -1);
        DrawDottedFrame(dc, rect, FForeColor);
    }
}

void TColorButtonNF::DrawDottedFrame(HDC dc, const RECT& r, COLORREF color)
{
    // A rect under 2 pixels wide or high gets no frame.
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
    // Every second pixel gives the dots; right − 1 and bottom − 1 because a RECT excludes its
    // right and bottom edges.
    for (int x = r.left; x < r.right; x += 2) {
        SetPixelV(dc, x, r.top, color);
        SetPixelV(dc, x, r.bottom - 1, color);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixelV(dc, r.left, y, color);
        SetPixelV(dc, r.right - 1, y, color);
    }
}

LRESULT TColorButtonNF::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool clicked = false;
    // Mouse moves skip m_Press here and reach it in WM_MOUSEMOVE, so hover tracking still runs
    // after it. Anything m_Press consumes ends here, with Click on a completed press.
    if ((message != WM_MOUSEMOVE && m_Press.Handle(Handle(), message, lParam, clicked)) ||
        m_Press.HandleKey(Handle(), message, wParam, VK_SPACE, VK_RETURN, clicked)) {
        if (clicked) Click();
        return 0;
    }
    switch (message) {
    case WM_PAINT: {
        // A hover that ended while we were hidden or disabled sent no leave.
        if (m_bHovered && !PointerIsOver()) m_bHovered = false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        RECT client;
        GetClientRect(Handle(), &client);
        // SaveDC/RestoreDC undo whatever DrawButton leaves selected in the DC.
        const int saved = SaveDC(dc);
        DrawButton(dc, client, m_Press.Pressed(), !IsWindowEnabled(Handle()));
        RestoreDC(dc, saved);
        EndPaint(Handle(), &ps);
        return 0;
    }
    // Reports the background as erased; the paint covers it, so the button does not flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE: {
        m_Press.Handle(Handle(), message, lParam, clicked);
        if (!m_bHovered) {
            // TME_LEAVE sends one WM_MOUSELEAVE and then ends, so it is asked for again at each
            // new hover.
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, Handle(), 0};
            TrackMouseEvent(&track);
            SetHovered(true);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        SetHovered(false);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Redraws so that the dotted focus frame appears or goes.
        Repaint();
        break;
    case WM_GETDLGCODE:
        // Lets the dialog manager treat the button as the default push button, or as an ordinary
        // one.
        return DLGC_BUTTON | (IsFocused ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_ENABLE:
        // Disabling clears the hover, since no leave notice may follow.
        if (!wParam) SetHovered(false);
        Repaint();
        break;
    case WM_SHOWWINDOW:
        if (!wParam) SetHovered(false);
        break;
    case WM_WINDOWPOSCHANGED:
        // A hide through SetWindowPos clears the hover as well.
        if (reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) SetHovered(false);
        break;
    default:
        break;
    }
    return DrawnControl::OnMessage(message, wParam, lParam);
}
