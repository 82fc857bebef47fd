/*
 * Implements the wrappers of standard controls, plus tooltips, timers and image lists. Each
 * wrapper creates its control in CreateControl and stores its own pointer on the window as a
 * property. Form uses that pointer to find the wrapper from a child handle and passes WM_COMMAND,
 * WM_NOTIFY and scroll codes to the virtual Handle methods, which raise the On callbacks.
 * ScrollBar keeps its range, page and position in members and pushes them to the window in Apply.
 * Tooltips join a static list so that hint delays set later reach those already made. Timers
 * register with their form, which routes WM_TIMER to them.
 */
#include <stdexcept>
#include <windows.h>
#include <algorithm>
#include <commctrl.h>
#include <vector>

#include "Control.h"
#include "Form.h"
#include "ImageList.h"
#include "Timer.h"

namespace wl {

namespace {

// The window property that holds each control's wrapper pointer. FromHandle reads it back.
const wchar_t kWrapperProp[] = L"wl.Control";

// A value of -1 means not set, and ApplyHintDelays then leaves the tooltip's own delay alone.
int g_hintPauseMs = -1;
int g_hintHidePauseMs = -1;

// Tooltips live on the thread of their forms, as every window of ours.
std::vector<Tooltip*>& LiveTooltips()
{
    static std::vector<Tooltip*> tooltips;
    return tooltips;
}

void ApplyHintDelays(HWND tooltip)
{
    if (g_hintPauseMs >= 0) SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, g_hintPauseMs);
    if (g_hintHidePauseMs >= 0) SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, g_hintHidePauseMs);
}

}  // namespace

// --- Control -------------------------------------------------------------------

Control::~Control()
{
    // Removing the property stops FromHandle from answering a destroyed wrapper. IsWindow skips
    // windows the parent has already destroyed.
    if (hwnd_ && IsWindow(hwnd_)) RemovePropW(hwnd_, kWrapperProp);
}

void Control::CreateControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent, int left, int top,
                            int width, int height, const wchar_t* text)
{
    hwnd_ = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height,
                            parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create a control");
    SetPropW(hwnd_, kWrapperProp, this);
    // The parent's WM_GETFONT answer is the fallback and a Form parent's own font wins. With
    // neither, the control keeps its default font.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0));
    if (Form* form = Form::FromHandle(parent)) font = form->Font();
    if (font) SetFont(font);
}

Control* Control::FromHandle(HWND hwnd)
{
    return hwnd ? static_cast<Control*>(GetPropW(hwnd, kWrapperProp)) : nullptr;
}

void Control::SetBounds(int left, int top, int width, int height)
{
    SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::SetPosition(int left, int top)
{
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void Control::SetSize(int width, int height)
{
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

RECT Control::Bounds() const
{
    RECT r{};
    GetWindowRect(hwnd_, &r);
    // GetWindowRect gives screen coordinates. Mapping both corners gives the parent's client
    // coordinates, the ones SetBounds takes.
    MapWindowPoints(nullptr, GetParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int Control::Left() const { return Bounds().left; }
int Control::Top() const { return Bounds().top; }
int Control::Width() const { RECT r = Bounds(); return r.right - r.left; }
int Control::Height() const { RECT r = Bounds(); return r.bottom - r.top; }

void Control::SetText(const std::wstring& text) { SetWindowTextW(hwnd_, text.c_str()); }

std::wstring Control::Text() const
{
    // One extra element holds the terminating null. The string is then cut to the count
    // GetWindowTextW returns, which is 0 on failure.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Control::SetVisible(bool visible)
{
    // The focus moves before hiding so it is never left on a hidden window. SW_SHOWNA shows the
    // control without activating it.
    if (!visible) Form::MoveFocusOn(hwnd_);
    ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

bool Control::Visible() const { return IsWindowVisible(hwnd_) != FALSE; }

void Control::SetEnabled(bool enabled)
{
    if (!enabled) Form::MoveFocusOn(hwnd_);
    EnableWindow(hwnd_, enabled);
}

bool Control::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
void Control::SetFont(HFONT font) { SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }
void Control::Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }

// --- Edit, Button, ComboBox ------------------------------------------------------

void Edit::Create(HWND parent, int left, int top, int width, int height, DWORD extraStyle)
{
    CreateControl(WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL | extraStyle, WS_EX_CLIENTEDGE, parent, left, top, width,
                  height);
}

void Edit::ShowText(const std::wstring& text)
{
    // Setting the text puts the caret before its first character.
    if (Text() == text) return;
    SetText(text);
    // Only an edit with the focus gets its caret moved. Form::FocusTo selects all of an edit
    // reached later by the keyboard.
    if (GetFocus() != Handle()) return;
    const auto end = static_cast<WPARAM>(text.size());
    // Start and end both at the length give an empty selection after the last character.
    // EM_SCROLLCARET then brings it into view.
    SendMessageW(Handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
}

void Edit::HandleCommand(int code)
{
    if (code == EN_CHANGE && OnChange) OnChange();
}

void Button::Create(HWND parent, const std::wstring& caption, int left, int top, int width, int height,
                    DWORD extraStyle)
{
    CreateControl(WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON | extraStyle, 0, parent, left, top, width, height,
                  caption.c_str());
}

void Button::HandleCommand(int code)
{
    if (code == BN_CLICKED && OnClick) OnClick();
}

void ComboBox::Create(HWND parent, int left, int top, int width, int dropHeight)
{
    // A combo box's window height covers the control plus its open list, so dropHeight is passed
    // as the height.
    CreateControl(WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, parent, left, top, width,
                  dropHeight);
}

void ComboBox::Clear() { SendMessageW(Handle(), CB_RESETCONTENT, 0, 0); }

int ComboBox::Add(const std::wstring& item)
{
    return static_cast<int>(SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())));
}

int ComboBox::Count() const { return static_cast<int>(SendMessageW(Handle(), CB_GETCOUNT, 0, 0)); }
int ComboBox::ItemIndex() const { return static_cast<int>(SendMessageW(Handle(), CB_GETCURSEL, 0, 0)); }
void ComboBox::SetItemIndex(int index) { SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

std::wstring ComboBox::Item(int index) const
{
    LRESULT length = SendMessageW(Handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    length = SendMessageW(Handle(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // CB_GETLBTEXT returns the length without the null. An error leaves an empty string.
    text.resize(length == CB_ERR ? 0 : static_cast<size_t>(length));
    return text;
}

void ComboBox::HandleCommand(int code)
{
    if (code == CBN_SELCHANGE && OnChange) OnChange();
}

// --- UpDown ----------------------------------------------------------------------

void UpDown::Create(HWND parent, HWND buddy, int left, int top, int width, int height)
{
    CreateControl(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, parent, left, top, width,
                  height);
    if (buddy) SendMessageW(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    // The default range runs backwards (the upper arrow counts down).
    SetRange(0, 100);
}

void UpDown::SetRange(int minimum, int maximum) { SendMessageW(Handle(), UDM_SETRANGE32, minimum, maximum); }

int UpDown::Position() const
{
    return static_cast<int>(SendMessageW(Handle(), UDM_GETPOS32, 0, 0));
}

void UpDown::SetPosition(int position) { SendMessageW(Handle(), UDM_SETPOS32, 0, position); }

void UpDown::HandleScroll(int code)
{
    // Only SB_THUMBPOSITION raises OnChange. Other codes, such as SB_ENDSCROLL, are ignored.
    if (code == SB_THUMBPOSITION && OnChange) OnChange();
}

// --- ScrollBar -------------------------------------------------------------------

void ScrollBar::Create(HWND parent, bool vertical, int left, int top, int width, int height)
{
    CreateControl(WC_SCROLLBARW, vertical ? SBS_VERT : SBS_HORZ, 0, parent, left, top, width, height);
    // Sends the default range, page and position held in members to the new window.
    Apply();
}

int ScrollBar::Clamp(int position) const
{
    // The last position is where a whole page still fits. With min 0, max 100 and page 10 it is
    // 91. A page below 1 counts as 1. With page 200, 100 - 200 + 1 = -99, which is raised to min
    // 0.
    const int last = std::max(min_, max_ - std::max(page_, 1) + 1);
    return std::clamp(position, min_, last);
}

void ScrollBar::Apply()
{
    // Before Create there is no window. Create calls Apply again.
    if (!Handle()) return;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    // SIF_DISABLENOSCROLL keeps the bar shown, but disabled, when the page covers the whole range.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = min_;
    si.nMax = max_;
    // A negative page is sent as 0, while Clamp counts it as 1.
    si.nPage = static_cast<UINT>(std::max(page_, 0));
    si.nPos = position_;
    SetScrollInfo(Handle(), SB_CTL, &si, TRUE);
}

void ScrollBar::SetParams(int minimum, int maximum, int pageSize)
{
    min_ = minimum;
    // A maximum below the minimum is raised to it, so the range keeps at least one position.
    max_ = std::max(minimum, maximum);
    page_ = pageSize;
    const int before = position_;
    position_ = Clamp(position_);
    Apply();
    // Narrowing the range can move the position. OnChange then runs once, after the window shows
    // the new state.
    if (position_ != before && OnChange) OnChange();
}

void ScrollBar::SetPosition(int position)
{
    position = Clamp(position);
    if (position == position_) return;
    position_ = position;
    Apply();
    // Runs only on a real change after clamping, so line-down at the end of the range stays
    // silent.
    if (OnChange) OnChange();
}

void ScrollBar::HandleScroll(int code)
{
    int position = position_;
    switch (code) {
    case SB_LINEUP: position -= SmallChange; break;
    case SB_LINEDOWN: position += SmallChange; break;
    case SB_PAGEUP: position -= LargeChange; break;
    case SB_PAGEDOWN: position += LargeChange; break;
    case SB_TOP: position = min_; break;
    // Asks for max_, which SetPosition clamps down to the last position that fits the page.
    case SB_BOTTOM: position = max_; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_TRACKPOS;
        // During tracking nPos is not updated yet. nTrackPos is where the user holds the thumb.
        GetScrollInfo(Handle(), SB_CTL, &si);
        position = si.nTrackPos;
        break;
    }
    default: return;
    }
    SetPosition(position);
}

// --- Tooltip ---------------------------------------------------------------------

Tooltip::~Tooltip()
{
    auto& live = LiveTooltips();
    // The tooltip leaves the live list first, so SetHintDelays never reaches a destroyed object.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void Tooltip::SetHintDelays(int pauseMs, int hidePauseMs)
{
    g_hintPauseMs = pauseMs;
    g_hintHidePauseMs = hidePauseMs;
    // The delays are stored first so that Create applies them to later tooltips. Each existing one
    // gets them now.
    for (Tooltip* tooltip : LiveTooltips())
        if (tooltip->hwnd_) ApplyHintDelays(tooltip->hwnd_);
}

void Tooltip::Create(HWND owner)
{
    owner_ = owner;
    // Owned by the form and topmost, so the hint shows above it. TTS_ALWAYSTIP shows hints while
    // the form is inactive, and TTS_NOPREFIX shows & as is.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create a tooltip");
    ApplyHintDelays(hwnd_);
    auto& live = LiveTooltips();
    // A second Create on the same object does not list it twice.
    if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
}

void Tooltip::Add(HWND control, const std::wstring& text)
{
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND makes uId the control's handle, so the hint covers the whole control.
    // TTF_SUBCLASS lets the tooltip see the control's mouse messages without the form relaying
    // them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(hwnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// --- Timer -----------------------------------------------------------------------

namespace {
UINT_PTR NextTimerId()
{
    static UINT_PTR next = 0x5000;
    // Pre-increment gives every timer in the process a distinct id. The id is also the key in the
    // owner's timer map.
    return ++next;
}
}  // namespace

Timer::Timer(Form& owner, UINT intervalMs, bool enabled)
    : owner_(owner), interval_(intervalMs), enabled_(enabled), id_(NextTimerId())
{
    // The timer is registered before SetTimer so a WM_TIMER finds it. If the form has no window
    // yet, Attach does nothing and Form::CreateForm attaches it later.
    owner_.AddTimer(id_, this);
    Attach();
}

Timer::~Timer()
{
    // The map entry is removed even when there is no window. A late WM_TIMER with this id then
    // goes to the base class.
    if (owner_.Handle()) KillTimer(owner_.Handle(), id_);
    owner_.RemoveTimer(id_);
}

void Timer::Attach()
{
    if (owner_.Handle() && enabled_) SetTimer(owner_.Handle(), id_, interval_, nullptr);
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Without a window only the flag changes. Form::CreateForm starts the enabled timers once the
    // window exists.
    if (!owner_.Handle()) return;
    if (enabled_)
        SetTimer(owner_.Handle(), id_, interval_, nullptr);
    else
        KillTimer(owner_.Handle(), id_);
}

// --- ImageList -------------------------------------------------------------------

ImageList::ImageList(int width, int height) : list_(ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 16, 16))
{
}

// Returns the new image's index, or -1 when adding fails.
int ImageList::AddIcon(HICON icon) { return ImageList_AddIcon(list_.get(), icon); }
int ImageList::Count() const { return ImageList_GetImageCount(list_.get()); }

void ImageList::Draw(int index, HDC dc, int x, int y) const
{
    ImageList_Draw(list_.get(), index, dc, x, y, ILD_TRANSPARENT);
}

}  // namespace wl
