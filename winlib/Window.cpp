/*
 * Binds Window objects to their window handles and routes every message through one class
 * procedure. Proc stores the object pointer at WM_NCCREATE, finds it again on later messages,
 * turns exceptions into ReportException calls, and unbinds at WM_NCDESTROY before it calls
 * OnDestroyed. The destructor unbinds before it destroys, so the destruction messages never reach
 * the object. A process-wide handler replaces the default message box, and two free functions run
 * the message loop and drop stale mouse input.
 */
#include "Window.h"

#include <stdexcept>
#include <string>

namespace wl {

namespace {

Window::ExceptionHandler& Handler()
{
    // Empty until SetExceptionHandler is called, so ReportException falls back to a message box.
    static Window::ExceptionHandler handler;
    return handler;
}

}  // namespace

Window::~Window()
{
    if (hwnd_) {
        // Unbind first: the messages of the destruction must not reach a
        // derived part that is already gone.
        HWND hwnd = hwnd_;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        // Proc now finds no object and sends every destruction message to DefWindowProcW, so
        // OnDestroyed does not run for a window the destructor destroys.
        DestroyWindow(hwnd);
    }
}

void Window::SetTabStop(bool stop)
{
    if (!hwnd_) return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, stop ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
}

void Window::RegisterClass(const wchar_t* className, UINT style, HCURSOR cursor, HBRUSH background, HICON icon)
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    // Any class of that name already in this module makes the call return, whatever its procedure,
    // style or cursor.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &existing)) return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    // Every class registered here shares Proc, and FromHandle relies on that to recognise our
    // windows.
    wc.lpfnWndProc = &Window::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc)) throw std::runtime_error("RegisterClassExW failed");
}

Window* Window::FromHandle(HWND hwnd)
{
    if (!hwnd) return nullptr;
    // The class procedure, not the window's: a subclassed window of ours
    // (a tooltip subclasses the controls it watches) is still ours.
    if (GetClassLongPtrW(hwnd, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&Window::Proc)) return nullptr;
    // Zero once the window is unbound, so null during its destruction.
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Window::SetExceptionHandler(ExceptionHandler handler) { Handler() = std::move(handler); }

void Window::ReportException(const char* what)
{
    if (Handler()) {
        Handler()(what);
        return;
    }
    std::wstring text;
    // Each byte is widened as it is, so only ASCII text reads correctly; a null what gives an
    // empty message.
    for (const char* p = what; p && *p; ++p) text += static_cast<unsigned char>(*p);
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void Window::Create(const wchar_t* className, DWORD exStyle, const wchar_t* caption, DWORD style, int x, int y,
                    int width, int height, HWND parent, UINT_PTR idOrMenu)
{
    HWND hwnd = CreateWindowExW(exStyle, className, caption, style, x, y, width, height, parent,
                                reinterpret_cast<HMENU>(idOrMenu), GetModuleHandleW(nullptr), this);
    if (!hwnd) throw std::runtime_error("CreateWindowExW failed");
}

LRESULT Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* self = nullptr;
    // Messages that arrive before WM_NCCREATE find no object in GWLP_USERDATA and get the default
    // handling below.
    if (message == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);

    LRESULT result = 0;
    try {
        result = self->OnMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        ReportException(e.what());
        result = DefWindowProcW(hwnd, message, wParam, lParam);
    } catch (...) {
        ReportException("");
        result = DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Unbinding follows OnMessage, so the object still sees WM_NCDESTROY itself; self is not
    // touched after OnDestroyed returns.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        try {
            self->OnDestroyed();
        } catch (...) {
            ReportException("");
        }
    }
    return result;
}

int RunMessageLoop()
{
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on an error and 0 for WM_QUIT, whose wParam is the exit code.
        if (got == -1) return -1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void DropQueuedMouseInput(HWND window, DWORD time)
{
    MSG msg;
    // Each message is looked at before it is taken: the queue keeps its
    // order, so the first later one ends it. Times wrap: compared as a difference.
    while (PeekMessageW(&msg, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) &&
           static_cast<LONG>(msg.time - time) < 0) {
        // The same filter removes the message just examined; the break stops the loop should it be
        // gone. Example: with time 0xFFFFFFF0 and a message at 0x00000010, the difference is 0x20,
        // so the message counts as later and the loop stops.
        if (!PeekMessageW(&msg, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) break;
    }
}

}  // namespace wl
