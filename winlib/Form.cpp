/*
 * Top-level forms and windowless labels. A Form paints its background and then each registered
 * Label into a memory canvas, copies that to the screen once, and hit-tests labels itself for
 * hover, cursor and click. It routes child notifications to Control wrappers found by handle and
 * WM_TIMER to registered Timers. It also runs the message loops: RunApplication for the program,
 * and ShowModal for modal forms held on a static stack. Every message goes through PumpOne, which
 * lets the root form preview it and handle Tab before dispatch. Labels and timers register with
 * their form in their constructors and unregister in their destructors.
 */
#include "Form.h"

#include <windowsx.h>

#include <algorithm>

#include "Control.h"
#include "Timer.h"

namespace wl {

namespace {

// Forms inside ShowModal, innermost last. ActiveModal answers the last one.
std::vector<Form*>& ModalStack()
{
    static std::vector<Form*> stack;
    return stack;
}

}  // namespace

// --- Label -------------------------------------------------------------------

Label::Label(Form& owner) : owner_(owner)
{
    SetFont(L"Tahoma", -11);
    owner_.AddLabel(this);
}

Label::~Label() { owner_.RemoveLabel(this); }

void Label::SetCaption(const std::wstring& caption)
{
    if (caption == caption_) return;
    // Invalidates the old area and then the new one, so shrinking text leaves nothing behind.
    // measured_ is cleared first so the second Bounds measures the new caption.
    Invalidate();
    caption_ = caption;
    measured_ = false;
    Invalidate();
}

void Label::SetFont(const wchar_t* face, int height, bool bold, bool underline)
{
    Invalidate();
    font_ = MakeFont(face, height, bold, underline);
    measured_ = false;
    Invalidate();
}

void Label::SetColor(COLORREF colour)
{
    if (colour == colour_) return;
    colour_ = colour;
    Invalidate();
}

void Label::SetVisible(bool visible)
{
    if (visible == visible_) return;
    Invalidate();
    visible_ = visible;
    Invalidate();
}

void Label::SetPosition(int left, int top)
{
    if (left == left_ && top == top_) return;
    Invalidate();
    left_ = left;
    top_ = top;
    Invalidate();
}

void Label::SetFixedSize(int width, int height, UINT align)
{
    Invalidate();
    autoSize_ = false;
    width_ = width;
    height_ = height;
    align_ = align;
    // A fixed size needs no measuring, and Measure returns at once while autoSize_ is off. align_
    // places the text within the given box.
    measured_ = true;
    Invalidate();
}

int Label::Width() const
{
    Measure();
    return width_;
}

int Label::Height() const
{
    Measure();
    return height_;
}

void Label::Measure() const
{
    // Measures lazily and caches the size until the caption or font changes.
    if (measured_ || !autoSize_) return;
    WindowDC screen(nullptr);
    SelectGuard font(screen.get(), font_.get());
    SIZE size{};
    // An empty caption still takes its height from the font's line height, while its width stays
    // 0.
    if (caption_.empty()) {
        TEXTMETRICW tm{};
        GetTextMetricsW(screen.get(), &tm);
        size.cy = tm.tmHeight;
    } else {
        GetTextExtentPoint32W(screen.get(), caption_.c_str(), static_cast<int>(caption_.size()), &size);
    }
    width_ = size.cx;
    height_ = size.cy;
    measured_ = true;
}

void Label::Invalidate()
{
    // Nothing is invalidated before the form has a window or while the label is hidden. SetVisible
    // calls this on both sides of the change, so the visible side is always covered.
    if (!owner_.Handle() || !visible_) return;
    RECT r = Bounds();
    r.right += Height();   // the overhang that Draw does not clip
    InvalidateRect(owner_.Handle(), &r, FALSE);
}

void Label::Draw(HDC dc) const
{
    if (!visible_ || caption_.empty()) return;
    SelectGuard font(dc, font_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour_);
    RECT r = Bounds();
    // Not clipped to the measured width: small bold text can be drawn a few
    // pixels wider than its measured extent (seen under Wine with Tahoma -9
    // bold: 50 measured, 57 drawn), and the last letters must not be cut.
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
              align_ | DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP);
}

// --- Form --------------------------------------------------------------------

Form::Form() : font_(MakeFont(L"Tahoma", -11)) {}

Form::~Form()
{
    auto& stack = ModalStack();
    // A form destroyed inside its own modal loop is also removed from the stack here.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

void Form::CreateForm(const wchar_t* className, const wchar_t* caption, DWORD style, DWORD exStyle,
                      int clientWidth, int clientHeight, HWND owner, HICON icon, UINT classStyle)
{
    RegisterClass(className, classStyle, LoadCursorW(nullptr, IDC_ARROW), nullptr, icon);
    RECT r{0, 0, clientWidth, clientHeight};
    // The given size is the client area. AdjustWindowRectEx grows it by the frame and caption of
    // this style.
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    // WS_VISIBLE is stripped so the form appears only on Show or ShowModal.
    Create(className, exStyle, caption, style & ~WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
           r.bottom - r.top, owner);
    // Timers made before the window existed start now.
    for (auto& [id, timer] : timers_) timer->Attach();
}

int Form::Left() const { return Bounds().left; }
int Form::Top() const { return Bounds().top; }
int Form::Width() const { RECT r = Bounds(); return r.right - r.left; }
int Form::Height() const { RECT r = Bounds(); return r.bottom - r.top; }

RECT Form::Bounds() const
{
    RECT r{};
    if (Handle()) GetWindowRect(Handle(), &r);
    return r;
}

void Form::SetBounds(int left, int top, int width, int height)
{
    SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::ClientWidth() const
{
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.right;
}

int Form::ClientHeight() const
{
    RECT r{};
    GetClientRect(Handle(), &r);
    return r.bottom;
}

void Form::SetCaption(const std::wstring& caption) { SetWindowTextW(Handle(), caption.c_str()); }

std::wstring Form::Caption() const
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void Form::Show(int command) { ShowWindow(Handle(), command); }
void Form::Hide() { ShowWindow(Handle(), SW_HIDE); }
bool Form::Visible() const { return Handle() && IsWindowVisible(Handle()); }
bool Form::Maximized() const { return Handle() && IsZoomed(Handle()); }
bool Form::Minimized() const { return Handle() && IsIconic(Handle()); }
void Form::Invalidate() { if (Handle()) InvalidateRect(Handle(), nullptr, FALSE); }

Form* Form::ActiveModal()
{
    auto& stack = ModalStack();
    return stack.empty() ? nullptr : stack.back();
}

Form* Form::FromHandle(HWND hwnd)
{
    return dynamic_cast<Form*>(Window::FromHandle(hwnd));
}

int Form::ShowModal()
{
    // A form already in a modal loop, or one without a window, returns mrNone without running a
    // loop.
    if (inModal_ || !Handle()) return mrNone;
    HWND owner = GetWindow(Handle(), GW_OWNER);
    // Only an owner that was enabled is enabled again afterwards. A nested modal form therefore
    // never enables an owner that an outer modal form disabled.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (owner) EnableWindow(owner, FALSE);
    modalResult_ = mrNone;
    inModal_ = true;
    ModalStack().push_back(this);
    Show();
    SetForegroundWindow(Handle());
    MSG msg{};
    bool quit = false;
    // The loop ends when EndModal sets a result or the window is destroyed.
    while (modalResult_ == mrNone && Handle()) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        if (!PumpOne(msg)) continue;
    }
    auto& stack = ModalStack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    inModal_ = false;
    // The owner first, so that activation goes back to it when we hide.
    if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
    if (Handle()) Hide();
    if (owner && IsWindow(owner)) SetForegroundWindow(owner);
    // WM_QUIT was taken from the queue here. Posting it again with its exit code lets
    // RunApplication end too.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));   // for the outer loop
    // A form that is destroyed, or ends without a result, counts as cancelled.
    int result = modalResult_ == mrNone ? mrCancel : modalResult_;
    modalResult_ = mrNone;
    return result;
}

// mrNone would not end the loop, so it is turned into mrCancel.
void Form::EndModal(int result) { modalResult_ = result == mrNone ? mrCancel : result; }

void Form::Close()
{
    if (Handle()) SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

bool Form::PreTranslateMessage(MSG&) { return false; }

bool Form::PumpOne(MSG& msg)
{
    // Keyboard messages go to the focused child. Its root ancestor is the form whose preview and
    // Tab handling apply.
    Form* form = FromHandle(GetAncestor(msg.hwnd, GA_ROOT));
    if (form && form->PreTranslateMessage(msg)) return true;
    if (form && form->TabKey(msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool Form::TabKey(const MSG& msg)
{
    // Our own handling rather than IsDialogMessage: that one also gives
    // Enter, Escape, arrows and mnemonics meanings our forms do not have.
    // With no window focused the keys reach the active window as system keys.
    const bool noFocus = msg.message == WM_SYSKEYDOWN && msg.hwnd == Handle() && !GetFocus();
    if ((msg.message != WM_KEYDOWN && !noFocus) || msg.wParam != VK_TAB) return false;
    // Only plain Tab and Shift+Tab move the focus. Ctrl+Tab and Alt+Tab pass on as ordinary keys.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    HWND focus = GetFocus();
    if (focus && IsChild(Handle(), focus)) {
        // A control that wants Tab, such as a multi-line edit, gets it as input.
        const LRESULT wants = SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
        if (wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    } else {
        focus = nullptr;   // from the form itself: the first or the last control
    }
    HWND next = GetNextDlgTabItem(Handle(), focus, GetKeyState(VK_SHIFT) < 0);
    // With nowhere to move, the Tab is still swallowed so no control receives it.
    if (!next || next == focus) return true;
    // From now on focus rectangles show, as in a dialog after its first Tab.
    SendMessageW(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    FocusTo(next);
    return true;
}

void Form::FocusTo(HWND control)
{
    SetFocus(control);
    // An edit reached by the keyboard shows its whole text selected.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

void Form::MoveFocusOn(HWND control)
{
    HWND focus = GetFocus();
    // Acts only when the focus is on the control or inside it. Otherwise hiding or disabling it
    // leaves the focus alone.
    if (!control || !focus || (focus != control && !IsChild(control, focus))) return;
    HWND root = GetAncestor(control, GA_ROOT);
    HWND next = GetNextDlgTabItem(root, control, FALSE);
    // Moves to the next tab stop that is not the control or one of its children. With none, the
    // focus stays where it is.
    if (next && next != control && !IsChild(control, next)) FocusTo(next);
}

bool Form::FocusControl()
{
    // focus_ is the control remembered at deactivation. If it is gone, no longer a child, hidden
    // or disabled, the first tab stop is used instead.
    HWND target = focus_;
    if (!target || !IsWindow(target) || !IsChild(Handle(), target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = GetNextDlgTabItem(Handle(), nullptr, FALSE);
    if (!target || !IsChild(Handle(), target)) return false;
    FocusTo(target);
    return true;
}

int Form::RunApplication()
{
    MSG msg{};
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on error and 0 on WM_QUIT, whose wParam becomes the exit code.
        if (got == -1) return -1;
        PumpOne(msg);
    }
    return static_cast<int>(msg.wParam);
}

void Form::AddLabel(Label* label) { labels_.push_back(label); }

void Form::RemoveLabel(Label* label)
{
    labels_.erase(std::remove(labels_.begin(), labels_.end(), label), labels_.end());
    // Clears the hover and press pointers so no later mouse message reaches a destroyed label.
    if (hover_ == label) hover_ = nullptr;
    if (pressed_ == label) pressed_ = nullptr;
}

void Form::AddTimer(UINT_PTR id, Timer* timer) { timers_[id] = timer; }
void Form::RemoveTimer(UINT_PTR id) { timers_.erase(id); }

void Form::OnPaint(HDC dc, const RECT& client) { FillSolid(dc, client, GetSysColor(COLOR_BTNFACE)); }

Label* Form::LabelAt(int x, int y) const
{
    // Topmost first: the label added last is drawn last.
    for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
        Label* label = *it;
        // Hidden or non-interactive labels are skipped, so the mouse reaches the labels beneath
        // them.
        if (!label->Visible() || !label->Interactive()) continue;
        RECT r = label->Bounds();
        POINT p{x, y};
        if (PtInRect(&r, p)) return label;
    }
    return nullptr;
}

void Form::SetHover(Label* label)
{
    if (label == hover_) return;
    Label* old = hover_;
    hover_ = label;
    // The old label's leave runs before the new label's enter.
    if (old && old->OnMouseLeave) old->OnMouseLeave(*old);
    if (label) {
        // TME_LEAVE asks for one WM_MOUSELEAVE when the pointer leaves the form, and that message
        // clears the hover.
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, Handle(), 0};
        TrackMouseEvent(&tme);
        if (label->OnMouseEnter) label->OnMouseEnter(*label);
    }
}

void Form::Paint()
{
    PaintDC paint(Handle());
    RECT client{};
    GetClientRect(Handle(), &client);
    // A client area with zero width or height, as when minimized, draws nothing.
    if (client.right <= 0 || client.bottom <= 0) return;
    MemoryCanvas canvas(paint.get(), client.right, client.bottom);
    OnPaint(canvas.get(), client);
    for (Label* label : labels_) label->Draw(canvas.get());
    canvas.CopyTo(paint.get(), 0, 0);
}

LRESULT Form::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;   // everything is painted in WM_PAINT, in one piece
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SIZE:
        OnResize();
        return 0;
    case WM_SHOWWINDOW:
        if (wParam)
            OnShow();
        else
            focus_ = nullptr;   // shown again, the form starts at its first control
        break;
    case WM_ACTIVATE:
        // A form left by hiding it (the activation moves on after it is
        // hidden) forgets its control.
        if (LOWORD(wParam) == WA_INACTIVE && IsWindowVisible(Handle())) {
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) focus_ = focus;
        }
        break;   // an activation sets the focus to the form: WM_SETFOCUS passes it on
    case WM_SETFOCUS:
        if (FocusControl()) return 0;
        break;
    case WM_CLOSE:
        OnClose();
        // In a modal loop, closing ends the loop with mrCancel. A main form is destroyed, which
        // posts WM_QUIT. Any other form is only hidden and can be shown again.
        if (inModal_) {
            EndModal(mrCancel);
        } else if (mainForm_) {
            DestroyWindow(Handle());
        } else {
            Hide();
        }
        return 0;
    case WM_DESTROY:
        if (mainForm_) PostQuitMessage(0);
        break;
    case WM_TIMER: {
        // The timer id is the map key. An unknown id goes on to the base class.
        auto it = timers_.find(wParam);
        if (it != timers_.end()) {
            it->second->Fire();
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        // lParam is the child's handle. A control without a wrapper, or a menu or accelerator
        // command with lParam 0, goes on to the base class.
        if (Control* control = Control::FromHandle(reinterpret_cast<HWND>(lParam))) {
            control->HandleCommand(HIWORD(wParam));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (Control* control = Control::FromHandle(header->hwndFrom)) return control->HandleNotify(header);
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (Control* control = Control::FromHandle(reinterpret_cast<HWND>(lParam))) {
            control->HandleScroll(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        SetHover(LabelAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        break;
    case WM_MOUSELEAVE:
        SetHover(nullptr);
        break;
    case WM_SETCURSOR:
        // The hand cursor shows only over the form's own client area while a hovered label asks
        // for it. TRUE stops the default cursor from being set.
        if (reinterpret_cast<HWND>(wParam) == Handle() && LOWORD(lParam) == HTCLIENT && hover_ &&
            hover_->HandCursor()) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        // A click counts only if the button goes down and comes up on the same label.
        pressed_ = LabelAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_LBUTTONUP: {
        Label* label = LabelAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        Label* pressed = pressed_;
        // pressed_ is cleared before OnClick, so a handler that opens a modal form or removes
        // labels finds no leftover press.
        pressed_ = nullptr;
        if (label && label == pressed && label->OnClick) {
            label->OnClick(*label);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return Window::OnMessage(message, wParam, lParam);
}

}  // namespace wl
