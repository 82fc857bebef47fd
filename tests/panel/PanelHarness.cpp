/*
 * Helpers for tests that drive the control panel process and its settings. Settings go to and from
 * the registry under REGISTRY_KEY\GENERAL. A Panel starts the program and finds its main window by
 * class and caption. It waits for the first paint, then gives mouse and keyboard input at client
 * coordinates and reads pixels back from the screen. Click, DoubleClick and Drag first make a
 * blocking WM_NULL round trip, so input is not sent while the panel's thread is busy. Screen
 * captures go through one routine that copies a rectangle into a 32-bit DIB and turns its bytes
 * into COLORREF values.
 */
#include "PanelHarness.h"

#include <algorithm>

#include "Definitions.h"
#include "Gdi.h"
#include "Picture.h"
#include "TestSupport.h"

namespace paneltest {

namespace {

const wchar_t kSettingsSection[] = L"\\GENERAL";
constexpr COLORREF kSkyBlue = 0xF0CAA6;   // the links' colour

// REGISTRY_KEY joined with the section, which brings its own leading backslash.
std::wstring SettingsKey() { return std::wstring(REGISTRY_KEY) + kSettingsSection; }

// Lets the input reach the panel before the next step.
void Settle() { Sleep(30); }

}  // namespace

// done() is checked before the clock, so a condition that already holds returns true even with a
// zero timeout. The unsigned subtraction of tick counts still gives the right elapsed time when
// GetTickCount wraps.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(pollMs);
    }
}

std::wstring PanelProgram() { return testsupport::BinDir() + L"\\lumvikui.exe"; }

// Removes the whole REGISTRY_KEY tree, not only the GENERAL section.
void DeletePanelSettings() { testsupport::DeleteKeyTree(HKEY_CURRENT_USER, REGISTRY_KEY); }

// RegCreateKeyExW opens the key or creates it, with any missing parents. When that fails, the
// value is not written and nothing reports it.
void SetPanelSetting(const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    cl::UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

void SetPanelSettingDword(const std::wstring& name, DWORD value)
{
    SetPanelSetting(name, REG_DWORD, &value, sizeof(value));
}

void SetPanelSettingString(const std::wstring& name, const std::wstring& value)
{
    // The size counts the terminating null: "abc" is 4 wide characters, 8 bytes.
    SetPanelSetting(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// value must not be null; type is optional.
bool GetPanelSettingNumber(const std::wstring& name, long long* value, DWORD* type)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    BYTE data[512] = {};
    // Two bytes of the zeroed buffer are kept back, so a REG_SZ stored without its terminator
    // still ends in a wide null for _wtoi64.
    DWORD size = sizeof(data) - 2, kind = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &kind, data, &size) != ERROR_SUCCESS) return false;
    if (type) *type = kind;
    if (kind == REG_DWORD) {
        *value = static_cast<int>(*reinterpret_cast<DWORD*>(data));
        return true;
    }
    if (kind == REG_SZ) {
        *value = _wtoi64(reinterpret_cast<wchar_t*>(data));
        return true;
    }
    return false;
}

// EnumWindows takes a plain function pointer, so the lambda captures nothing and reaches its
// Search through the LPARAM.
std::vector<HWND> PanelWindows(DWORD processId)
{
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t cls[64] = {};
            // A class name longer than the buffer is cut short and so cannot equal "TForm1".
            GetClassNameW(hwnd, cls, 64);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (std::wstring(cls) == L"TForm1" && (s->pid == 0 || pid == s->pid) && IsWindowVisible(hwnd))
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool SaveScreenRect(const RECT& r, const std::wstring& path)
{
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    wl::WindowDC screen(nullptr);
    wl::UniqueMemoryDC dc(CreateCompatibleDC(screen.get()));
    wl::UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
    {
        wl::SelectGuard select(dc.get(), bitmap.get());
        BitBlt(dc.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
    }
    return wl::SavePng(bitmap.get(), path);
}

// --- Panel -----------------------------------------------------------------------

Panel::~Panel() { Kill(); }

bool Panel::Start(const std::wstring& program)
{
    // Quoted, so a path with spaces stays one argument. CreateProcessW may write to the command
    // line, so it gets the mutable buffer of a non-const string.
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    process_.reset(pi.hProcess);
    thread_.reset(pi.hThread);
    pid_ = pi.dwProcessId;
    // Cleared so that a window found for an earlier process is not taken for this one.
    hwnd_ = nullptr;
    return true;
}

bool Panel::WaitForWindow(DWORD timeoutMs)
{
    const bool found = WaitUntil(
        [this] {
            for (HWND hwnd : PanelWindows(pid_)) {
                wchar_t caption[256] = {};
                GetWindowTextW(hwnd, caption, 256);
                if (wcsstr(caption, PRODUCT_NAME)) {
                    hwnd_ = hwnd;
                    return true;
                }
            }
            // The wait also ends when the process has exited, and then hwnd_ is still null, so the
            // function returns false without waiting out the full time.
            return !Running();
        },
        timeoutMs);
    if (!found || !hwnd_) return false;
    // Painted once: the background shows at the top left corner.
    return WaitUntil([this] { return Pixel(1, 1) == 0x792624; }, timeoutMs);
}

bool Panel::Running() const
{
    // False when no process was started. A zero-time wait that times out means the process handle
    // is not yet signalled.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

POINT Panel::ToScreen(int x, int y) const
{
    POINT p{x, y};
    ClientToScreen(hwnd_, &p);
    return p;
}

RECT Panel::ClientRect() const
{
    RECT r{};
    GetClientRect(hwnd_, &r);
    return r;
}

void Panel::Activate() const
{
    SetForegroundWindow(hwnd_);
    WaitUntil([this] { return GetForegroundWindow() == hwnd_; }, 2000);
}

void Panel::WaitUntilResponsive() const
{
    // A sent message is taken only when the thread gets to its messages,
    // which it does not while a change waits for the service.
    DWORD_PTR result = 0;
    // The result and a time-out are both ignored: after 10 seconds the input goes ahead anyway.
    SendMessageTimeoutW(hwnd_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
}

void Panel::MoveTo(int x, int y) const
{
    testsupport::MouseMoveTo(ToScreen(x, y));
    Settle();
}

void Panel::Click(int x, int y) const
{
    WaitUntilResponsive();
    testsupport::MouseClick(ToScreen(x, y));
    Settle();
}

void Panel::DoubleClick(int x, int y) const
{
    WaitUntilResponsive();
    testsupport::MouseDoubleClick(ToScreen(x, y));
    Settle();
}

void Panel::Drag(int fromX, int fromY, int toX, int toY, int steps) const
{
    POINT from = ToScreen(fromX, fromY), to = ToScreen(toX, toY);
    WaitUntilResponsive();
    testsupport::MouseMoveTo(from);
    testsupport::MouseDown(from);
    Settle();
    // Integer steps between the two points; the last step lands exactly on the target. From (0,0)
    // to (60,30) in 6 steps the pointer moves 10 and 5 pixels at a time. With steps at zero or
    // below, the pointer goes down at the start and up at the end with no moves between.
    for (int i = 1; i <= steps; ++i) {
        testsupport::MouseMoveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Settle();
    }
    testsupport::MouseUp(to);
    Settle();
}

// No settle after the press, only after the release, so a held key and the keys given under it go
// out without a pause.
void Panel::KeyDown(WORD vk) const { testsupport::SendKeyInput(vk, false); }
void Panel::KeyUp(WORD vk) const
{
    testsupport::SendKeyInput(vk, true);
    Settle();
}
void Panel::Key(WORD vk, std::initializer_list<WORD> modifiers) const
{
    testsupport::KeyPress(vk, modifiers);
    Settle();
}

void Panel::Type(const std::wstring& text) const
{
    testsupport::TypeText(text);
    Settle();
}

COLORREF Panel::Pixel(int x, int y) const
{
    // This reads the screen, not the window, so whatever lies over the point is what comes back.
    POINT p = ToScreen(x, y);
    wl::WindowDC screen(nullptr);
    return GetPixel(screen.get(), p.x, p.y);
}

namespace {

// The screen's pixels from origin on, labelled with the coordinates of area.
Panel::Snapshot CaptureScreen(POINT origin, const RECT& area)
{
    Panel::Snapshot snap;
    snap.area = area;
    // An empty or inverted area gives a snapshot with no pixels.
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return snap;
    wl::WindowDC screen(nullptr);
    wl::UniqueMemoryDC dc(CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    wl::UniqueBitmap bitmap = wl::MakeDib32(width, height, &bits);
    if (!bitmap || !bits) return snap;
    {
        wl::SelectGuard select(dc.get(), bitmap.get());
        BitBlt(dc.get(), 0, 0, width, height, screen.get(), origin.x, origin.y, SRCCOPY);
    }
    // GdiFlush makes the BitBlt finish before the DIB's bytes are read directly.
    GdiFlush();
    const auto* p = static_cast<const BYTE*>(bits);
    snap.pixels.resize(static_cast<size_t>(width) * height);
    // Each 32-bit DIB pixel is stored as blue, green, red, unused. RGB puts them back into
    // COLORREF order.
    for (size_t i = 0; i < snap.pixels.size(); ++i) snap.pixels[i] = RGB(p[4 * i + 2], p[4 * i + 1], p[4 * i]);
    return snap;
}

RECT ClientOnScreen(HWND hwnd)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    // Two POINTs, so both corners of the RECT are moved from client to screen coordinates.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

Panel::Snapshot Panel::Capture(const RECT& area) const
{
    // The screen origin comes from the client area's top left. The snapshot keeps the client
    // rectangle, so At takes client coordinates.
    return CaptureScreen(ToScreen(area.left, area.top), area);
}

Panel::Snapshot CaptureClient(HWND hwnd)
{
    const RECT screen = ClientOnScreen(hwnd);
    // The area starts at 0,0, so At takes the window's own client coordinates.
    return CaptureScreen(POINT{screen.left, screen.top},
                         RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top});
}

void KeepScreenshot(HWND hwnd, const std::wstring& name)
{
    wchar_t folder[MAX_PATH] = {};
    // Without LUMVIK_SCREENSHOT_DIR, or with it empty, nothing is saved. The outcome of the save
    // is not checked.
    if (!GetEnvironmentVariableW(L"LUMVIK_SCREENSHOT_DIR", folder, MAX_PATH) || !folder[0]) return;
    SaveScreenRect(ClientOnScreen(hwnd), std::wstring(folder) + L"\\" + name + L".png");
}

bool Panel::SaveScreenshot(const std::wstring& path) const { return SaveScreenRect(ClientOnScreen(hwnd_), path); }


HWND Panel::OpenOptionsDialog() const
{
    // The link is sky-blue text at the right, level with "Keep controlled ...".
    HWND box = FindWindowExW(hwnd_, nullptr, nullptr, L"Keep controlled by Zelvan Lumvik");
    if (!box) return nullptr;
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    POINT top{0, boxRect.top};
    ScreenToClient(hwnd_, &top);
    const RECT client = ClientRect();
    // The right half of the client area, 16 pixels down from the top of the check box.
    const RECT band{client.right / 2, top.y, client.right, top.y + 16};
    // Away from the link first: under the pointer it is white, not sky-blue.
    MoveTo(1, 1);
    // Starts inverted, so text.right < 0 means no sky-blue pixel has been seen. The bounds grow
    // across polls and are never reset.
    RECT text{LONG_MAX, LONG_MAX, -1, -1};
    WaitUntil(
        [&] {
            const Snapshot shot = Capture(band);
            for (int y = band.top; y < band.bottom; ++y)
                for (int x = band.left; x < band.right; ++x)
                    if (shot.At(x, y) == kSkyBlue) {
                        text.left = std::min<LONG>(text.left, x);
                        text.top = std::min<LONG>(text.top, y);
                        text.right = std::max<LONG>(text.right, x);
                        text.bottom = std::max<LONG>(text.bottom, y);
                    }
            return text.right >= 0;
        },
        testsupport::kAfterWindowHidesMs, 100);   // a dialog closed just now may hold the panel
    if (text.right < 0) return nullptr;
    // The centre of the sky-blue pixels' bounding box: text spanning x 700 to 760 and y 300 to 310
    // is clicked at (730, 305).
    Click((text.left + text.right) / 2, (text.top + text.bottom) / 2);
    HWND dialog = nullptr;
    WaitUntil(
        [&] {
            // Every top-level TSettingsForm is walked. The one kept is the last visible one that
            // belongs to this panel's process.
            for (HWND h = FindWindowExW(nullptr, nullptr, L"TSettingsForm", nullptr); h;
                 h = FindWindowExW(nullptr, h, L"TSettingsForm", nullptr)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(h, &owner);
                if (owner == pid_ && IsWindowVisible(h)) dialog = h;
            }
            return dialog != nullptr;
        },
        testsupport::kAfterWindowHidesMs);
    return dialog;
}

// Posted, so it returns at once; WaitForExit waits for the end.
void Panel::Close() const { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

DWORD Panel::WaitForExit(DWORD timeoutMs) const
{
    // With no process started, the result is (DWORD)-100, which differs from STILL_ACTIVE.
    if (!process_) return static_cast<DWORD>(-100);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process_.get(), &code);
    return code;
}

void Panel::Kill()
{
    if (Running()) {
        TerminateProcess(process_.get(), 1);
        // After termination, waits up to 5 seconds for the process to end.
        WaitForSingleObject(process_.get(), 5000);
    }
}

}  // namespace paneltest
