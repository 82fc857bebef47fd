#include "PanelClose.h"

#include <windows.h>

#include <array>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>

#include "CaseMap.h"
#include "CloseRequest.h"
#include "Definitions.h"
#include "Exports.h"
#include "ProcessList.h"
#include "Unique.h"

namespace {

const wchar_t kProbeImageName[] = L"lumvikprobe.exe";
const wchar_t kPanelImageName[] = L"lumvikui.exe";

constexpr DWORD kRequestBytes = 1024;
constexpr UINT kRequestTimeoutMs = 500;
constexpr DWORD kPanelWaitMs = 20000;
constexpr DWORD kProbeIntervalMs = 100;
constexpr DWORD kSettleMs = 1000;
constexpr int kTitleChars = 1024;
constexpr DWORD kLongPathChars = 32768;

constexpr std::int32_t kPanelClosed = 0;
constexpr std::int32_t kPanelTerminated = 2;
constexpr std::int32_t kPanelStartedAgain = 4;
constexpr std::int32_t kSequenceFailed = 256;

struct WindowList {
    std::vector<HWND> handles;
    bool failed = false;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    auto* list = reinterpret_cast<WindowList*>(param);
    try {
        list->handles.push_back(hwnd);
        return TRUE;
    } catch (...) {   // nothing may unwind through the system's frames
        list->failed = true;
        return FALSE;
    }
}

// Every top-level window, hidden ones included, in z-order. Taken whole before
// any request goes out: a panel destroys its windows while it handles the
// request, and a walk from one window to the next would lose its place there.
std::vector<HWND> TopLevelWindows()
{
    WindowList list;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
    if (list.failed) throw std::bad_alloc();
    return std::move(list.handles);
}

bool TitleNamesProduct(HWND hwnd)
{
    std::array<wchar_t, kTitleChars> title{};
    GetWindowTextW(hwnd, title.data(), kTitleChars);
    return title[0] != L'\0' && std::wcsstr(title.data(), PRODUCT_NAME) != nullptr;
}

// The name after the last separator; the result shares the path's terminator.
const wchar_t* FileNamePart(const wchar_t* path)
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    return name;
}

// Terminates the process behind a panel window when its image is the panel's;
// a window of any other program is left alone. One handle serves the check and
// the termination, so a reused process id cannot slip in between.
void TerminatePanelProcessOf(HWND hwnd)
{
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd, &pid) || pid == 0) return;
    cl::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return;
    std::vector<wchar_t> path(kLongPathChars, L'\0');
    DWORD size = kLongPathChars;
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return;
    if (cl::SameTextNoCase(FileNamePart(path.data()), kPanelImageName)) TerminateProcess(process.get(), 0);
}

std::int32_t ClosePanel()
{
    setup::KillHelperProcesses();

    std::array<BYTE, kRequestBytes> zeros{};
    COPYDATASTRUCT request{};
    request.dwData = CloseRequestTag;
    request.cbData = kRequestBytes;
    request.lpData = zeros.data();

    for (HWND hwnd : TopLevelWindows()) {
        if (!TitleNamesProduct(hwnd)) continue;
        DWORD_PTR unused = 0;   // neither the call's nor the message's result matters
        SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL,
                            kRequestTimeoutMs, &unused);
    }

    const DWORD waitStart = GetTickCount();
    bool panelRunning = true;
    do {
        panelRunning = setup::MutexExists(PANEL_MUTEX_NAME);
        Sleep(kProbeIntervalMs);
    } while (panelRunning && GetTickCount() - waitStart < kPanelWaitMs);
    Sleep(kSettleMs);

    if (!panelRunning) {
        // A panel started meanwhile would hold files the installer replaces.
        Sleep(kSettleMs);
        return setup::MutexExists(PANEL_MUTEX_NAME) ? kPanelStartedAgain : kPanelClosed;
    }

    for (HWND hwnd : TopLevelWindows()) {
        if (TitleNamesProduct(hwnd)) TerminatePanelProcessOf(hwnd);
    }
    Sleep(kSettleMs);
    return kPanelTerminated;
}

}  // namespace

namespace setup {

bool MutexExists(const wchar_t* name)
{
    cl::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name));
    return static_cast<bool>(mutex);
}

std::int32_t KillHelperProcesses()
{
    cl::ForEachProcess([](const PROCESSENTRY32W& entry) {
        if (!cl::SameTextNoCase(FileNamePart(entry.szExeFile), kProbeImageName)) return true;
        // The terminate right is all this needs.
        cl::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process) TerminateProcess(process.get(), 0);
        return true;
    });
    return 0;
}

}  // namespace setup

std::int32_t WINAPI ZelvanLumvikExit()
{
    try {
        return ClosePanel();
    } catch (...) {
        return kSequenceFailed;
    }
}
