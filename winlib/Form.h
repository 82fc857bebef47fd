#pragma once
// Top-level forms: the main window, modal dialogs and pop-ups.
//
// A form paints double-buffered: the derived OnPaint draws the whole client
// area into an off-screen picture, then the form's labels are drawn over it
// and the picture is copied to the screen in one piece. Standard controls on
// the form report to their wrappers (Control.h) through the form, which
// passes WM_COMMAND, WM_NOTIFY and the scroll messages on. Timers of the form
// (Timer.h) are served by it too.
//
// Closing: a modal form ends its modal loop with mrCancel; the main form runs
// OnClose and is destroyed, which ends the message loop; any other form runs
// OnClose and hides. Objects live on the thread that created their window.
//
// Keyboard: both message loops give a form its Tab keys first. Tab and
// Shift+Tab move the focus through the form's visible, enabled WS_TABSTOP
// controls in z-order (creation order unless moved), round and round, unless
// the focused control asks for Tab itself (WM_GETDLGCODE). Tab in an active
// form where no control has the focus gives it to the first control. No
// other key has a meaning of the form's: Enter, Escape, arrows and letters
// reach the focused control. A form that becomes active gives the focus back
// to the control that had it, or to its first control after it was hidden.
// A control that is disabled or hidden through its wrapper first hands the
// focus on (MoveFocusOn), since a disabled window drops it to no window.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Gdi.h"
#include "Window.h"

namespace wl {

class Form;
class Timer;

// A text drawn by its form (so it is transparent over the form's own
// painting), with hover and click events of its own. Not a window.
class Label {
public:
    explicit Label(Form& owner);
    ~Label();
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    void SetCaption(const std::wstring& caption);
    const std::wstring& Caption() const { return caption_; }
    void SetFont(const wchar_t* face, int height, bool bold = false, bool underline = false);
    void SetColor(COLORREF colour);
    COLORREF Color() const { return colour_; }
    void SetVisible(bool visible);
    bool Visible() const { return visible_; }
    void SetPosition(int left, int top);
    // Fixed size and alignment instead of sizing to the caption.
    void SetFixedSize(int width, int height, UINT align = DT_LEFT);
    void SetHandCursor(bool hand) { handCursor_ = hand; }
    bool HandCursor() const { return handCursor_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const;
    int Height() const;
    RECT Bounds() const { return RECT{left_, top_, left_ + Width(), top_ + Height()}; }

    std::function<void(Label&)> OnClick;
    std::function<void(Label&)> OnMouseEnter;
    std::function<void(Label&)> OnMouseLeave;

    void Draw(HDC dc) const;
    bool Interactive() const { return OnClick || OnMouseEnter || OnMouseLeave || handCursor_; }

private:
    void Measure() const;
    void Invalidate();

    Form& owner_;
    std::wstring caption_;
    UniqueFont font_;
    COLORREF colour_ = RGB(0, 0, 0);
    bool visible_ = true;
    bool handCursor_ = false;
    int left_ = 0;
    int top_ = 0;
    bool autoSize_ = true;
    UINT align_ = DT_LEFT;
    mutable int width_ = 0;
    mutable int height_ = 0;
    mutable bool measured_ = false;
};

class Form : public Window {
public:
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    Form();
    ~Form() override;

    // Outer bounds in screen coordinates.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    RECT Bounds() const;
    void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;

    void SetCaption(const std::wstring& caption);
    std::wstring Caption() const;

    void Show(int command = SW_SHOW);
    void Hide();
    bool Visible() const;
    bool Maximized() const;
    bool Minimized() const;
    void Invalidate();

    // Shows the form modally: its owner is disabled and a nested message
    // loop runs until EndModal or Close. Returns the modal result.
    int ShowModal();
    void EndModal(int result);
    // The innermost form whose modal loop is running, or null.
    static Form* ActiveModal();

    // As the user's close: OnClose runs, then the form hides, ends its modal
    // loop, or (the main form) is destroyed.
    void Close();

    // The form's font: Tahoma, height -11 (pixels at 96 DPI).
    HFONT Font() const { return font_.get(); }

    // The form whose destruction ends the message loop.
    void SetMainForm(bool main) { mainForm_ = main; }

    // Runs the thread's message loop with each form's PreTranslateMessage.
    static int RunApplication();

    // The form of a window handle (null when it is none of ours).
    static Form* FromHandle(HWND hwnd);

    // When the focus is in `control`, moves it to the next control of the
    // same top-level window that can take it; nothing when there is none.
    // Called before the control is disabled or hidden.
    static void MoveFocusOn(HWND control);

    // Used by Label and Timer.
    void AddLabel(Label* label);
    void RemoveLabel(Label* label);
    void AddTimer(UINT_PTR id, Timer* timer);
    void RemoveTimer(UINT_PTR id);

protected:
    // Creates the form's window (hidden) with the given client size.
    void CreateForm(const wchar_t* className, const wchar_t* caption, DWORD style, DWORD exStyle,
                    int clientWidth, int clientHeight, HWND owner, HICON icon = nullptr,
                    UINT classStyle = CS_DBLCLKS);

    // Draws the whole client area (double-buffered); the labels follow.
    virtual void OnPaint(HDC dc, const RECT& client);
    virtual void OnClose() {}
    virtual void OnResize() {}
    virtual void OnShow() {}
    // A message before it is dispatched; true when it was handled.
    virtual bool PreTranslateMessage(MSG& msg);

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static bool PumpOne(MSG& msg);
    // Tab and Shift+Tab of a message for this form; true when handled.
    bool TabKey(const MSG& msg);
    // Gives the focus to the control that had it last, else to the first.
    bool FocusControl();
    static void FocusTo(HWND control);
    Label* LabelAt(int x, int y) const;
    void SetHover(Label* label);
    void Paint();

    UniqueFont font_;
    std::vector<Label*> labels_;
    std::map<UINT_PTR, Timer*> timers_;
    HWND focus_ = nullptr;   // the control that had the focus when the form was left
    Label* hover_ = nullptr;
    Label* pressed_ = nullptr;
    bool mainForm_ = false;
    bool inModal_ = false;
    int modalResult_ = mrNone;
};

}  // namespace wl
