#pragma once
// Thin, non-owning wrappers of the standard controls. The control window is a
// child of a form and dies with it; the wrapper only remembers the handle and
// receives, through the form, the notifications of its control. A wrapper
// must outlive its control's use (form members do).
#include <windows.h>

#include <functional>
#include <string>

namespace wl {

class Control {
public:
    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Handle() const { return hwnd_; }

    // Position and size in the parent's client coordinates.
    void SetBounds(int left, int top, int width, int height);
    void SetPosition(int left, int top);
    void SetSize(int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    RECT Bounds() const;

    void SetText(const std::wstring& text);
    std::wstring Text() const;
    // Hiding or disabling a control that has the focus hands the focus on first.
    void SetVisible(bool visible);
    bool Visible() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetFont(HFONT font);
    void Invalidate();

    // The wrapper of a control handle, or null.
    static Control* FromHandle(HWND hwnd);

    // Notifications, passed on by the owning form.
    virtual void HandleCommand(int /*code*/) {}
    virtual LRESULT HandleNotify(NMHDR* /*header*/) { return 0; }
    virtual void HandleScroll(int /*code*/) {}

protected:
    // Creates the control as a visible child of parent with the parent's font.
    void CreateControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent, int left, int top,
                       int width, int height, const wchar_t* text = L"");

private:
    HWND hwnd_ = nullptr;
};

class Edit : public Control {
public:
    void Create(HWND parent, int left, int top, int width, int height, DWORD extraStyle = 0);
    // Shows text that the program decided on, without moving the user's
    // caret from under the next key: the same text is left alone, and new
    // text in an edit that has the focus gets the caret at its end.
    void ShowText(const std::wstring& text);
    std::function<void()> OnChange;
    void HandleCommand(int code) override;
};

class Button : public Control {
public:
    void Create(HWND parent, const std::wstring& caption, int left, int top, int width, int height,
                DWORD extraStyle = 0);
    std::function<void()> OnClick;
    void HandleCommand(int code) override;
};

class ComboBox : public Control {
public:
    // A drop-down list (no free text); dropHeight is the height of the open list.
    void Create(HWND parent, int left, int top, int width, int dropHeight = 200);
    void Clear();
    int Add(const std::wstring& item);
    int Count() const;
    int ItemIndex() const;              // -1 when none
    void SetItemIndex(int index);       // sends no change notification
    std::wstring Item(int index) const;
    std::function<void()> OnChange;     // the user picked an item
    void HandleCommand(int code) override;
};

class UpDown : public Control {
public:
    // Placed by the caller (not glued to its buddy); the buddy edit shows the position.
    void Create(HWND parent, HWND buddy, int left, int top, int width, int height);
    void SetRange(int minimum, int maximum);
    int Position() const;
    void SetPosition(int position);
    std::function<void()> OnChange;
    void HandleScroll(int code) override;
};

class ScrollBar : public Control {
public:
    void Create(HWND parent, bool vertical, int left, int top, int width, int height);
    // Position runs from Min to Max - PageSize + 1.
    void SetParams(int minimum, int maximum, int pageSize);
    void SetMax(int maximum) { SetParams(min_, maximum, page_); }
    void SetPageSize(int pageSize) { SetParams(min_, max_, pageSize); }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int PageSize() const { return page_; }
    int Position() const { return position_; }
    // Moves the thumb; OnChange runs when the position changes.
    void SetPosition(int position);
    int LargeChange = 1;
    int SmallChange = 1;
    std::function<void()> OnChange;
    void HandleScroll(int code) override;

private:
    int Clamp(int position) const;
    void Apply();
    int min_ = 0;
    int max_ = 100;
    int page_ = 1;
    int position_ = 0;
};

// Hints for controls of one form.
class Tooltip {
public:
    Tooltip() = default;
    ~Tooltip();
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;
    void Create(HWND owner);
    void Add(HWND control, const std::wstring& text);
    HWND Handle() const { return hwnd_; }
    // The application's hint pause and hint hide pause: for the tooltips
    // made already and for those made later.
    static void SetHintDelays(int pauseMs, int hidePauseMs);

private:
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
};

}  // namespace wl
