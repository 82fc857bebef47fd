#pragma once
// Base of every window of ours: forms, our own controls, hidden windows.
//
// The C++ object is bound to its window while the window is being created
// (the object pointer travels in CREATESTRUCT and is stored at WM_NCCREATE),
// so even WM_NCCREATE/WM_CREATE reach the object. Every message goes to the
// virtual OnMessage; no exception leaves the window procedure (it is handed
// to ReportException and the message gets its default handling).
//
// The object owns its window: the destructor destroys a window that still
// exists. A window destroyed first (by the user, by its parent) is unbound at
// WM_NCDESTROY, after which Handle() is null. Objects live on the thread that
// created their window.
#include <windows.h>

#include <functional>

namespace wl {

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return hwnd_; }

    // Whether Tab stops at the window (WS_TABSTOP).
    void SetTabStop(bool stop);

    // The object bound to a window of ours, or null for any other window
    // (another class's windows may keep a pointer of their own in
    // GWLP_USERDATA; only a window of a class whose procedure is ours holds
    // ours there).
    static Window* FromHandle(HWND hwnd);

    // Registers a window class whose procedure dispatches to the bound
    // object; once per name and process (later calls do nothing).
    static void RegisterClass(const wchar_t* className, UINT style, HCURSOR cursor, HBRUSH background,
                              HICON icon = nullptr);

    // Where an exception caught at the window procedure goes; the default
    // shows a message box with the exception's text. Tests replace it.
    using ExceptionHandler = std::function<void(const char* what)>;
    static void SetExceptionHandler(ExceptionHandler handler);
    static void ReportException(const char* what);

protected:
    // Creates the window of a class registered with RegisterClass and binds
    // this object to it. Throws std::runtime_error when it cannot be created.
    void Create(const wchar_t* className, DWORD exStyle, const wchar_t* caption, DWORD style, int x, int y,
                int width, int height, HWND parent, UINT_PTR idOrMenu = 0);

    // One message; the default is the default window procedure.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Called after WM_NCDESTROY, when the handle is already gone.
    virtual void OnDestroyed() {}

    // Repaints the whole window, once it has one.
    void Repaint()
    {
        if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
    }
    // Sets a property the window draws, repainting only when it changes.
    template <class T, class V>
    void SetDrawn(T& property, const V& value)
    {
        if (property == value) return;
        property = value;
        Repaint();
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};

// Runs the thread's message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();

// Removes the mouse messages (WM_MOUSEFIRST..WM_MOUSELAST) queued for the
// window and its child windows that arrived before `time`, a message time as
// GetTickCount counts; keyboard input, later mouse input and every other
// message stay. The calling thread must own the window.
void DropQueuedMouseInput(HWND window, DWORD time);

}  // namespace wl
