// Times one keystroke in the option editor's delay edit end to end: the real
// panel against the real service with 500 managed entries, each keystroke
// sending the entry's options and rebuilding the grid; next to the bare
// remote call that each keystroke makes (a client-mode SetEntryOptions).
// Not a test: run by hand in a throw-away prefix; it installs the service
// and replaces its store.
#include <windows.h>

#include <cstdio>
#include <string>

#include "AutoRunData.h"
#include "Benchmark.h"
#include "PanelHarness.h"
#include "ServiceHarness.h"
#include "TestSupport.h"

namespace {

constexpr int kManaged = 500;
constexpr int kCycles = 10;

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[64] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, nullptr);
    return text;
}

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return c.QuadPart * 1000.0 / f.QuadPart;
}

}  // namespace

int wmain()
{
    using namespace testsupport;
    RemoveService();
    DeleteServiceStore();
    // The store is written in service mode by a helper: taking 500 entries
    // over one by one would reload the list 500 times.
    if (paneltest::RunAndWait(L"\"" + BinDir() + L"lumvik_grid_bench_store.exe\" " + std::to_wstring(kManaged),
                              60000) != 0 ||
        !InstallService() || !StartLumvikService()) {
        std::printf("the service did not start with the store\n");
        RemoveService();
        return 1;
    }

    // The bare remote call of one keystroke.
    AutoRunData data(false);
    data.LoadManagedList();
    AutoRunData::_AUTORUN_ENTRY_T first;
    if (data.GetManagedCount() != kManaged || !data.FindManagedEntryByIndex(0, first)) {
        std::printf("the service holds %d entries\n", data.GetManagedCount());
        RemoveService();
        return 1;
    }
    int delay = 0;
    const double bare = MillisecondsPer(100, [&] {
        delay = (delay + 1000) % 600000;
        data.SetEntryOptions(first.Index, first.Location, first.Key, 0, delay, -1, 0, 0, LAUNCH_DEFAULT);
    });
    const double load = MillisecondsPer(3, [&] { data.LoadManagedList(); });

    paneltest::Panel panel;
    if (!panel.Start() || !panel.WaitForWindow()) {
        std::printf("the panel did not open\n");
        RemoveService();
        return 1;
    }
    panel.Activate();
    // The first managed entry is selected at the start; type into its delay edit.
    HWND edit = nullptr;
    for (HWND h = FindWindowExW(panel.Window(), nullptr, L"Edit", nullptr); h;
         h = FindWindowExW(panel.Window(), h, L"Edit", nullptr)) {
        RECT r, best;
        GetWindowRect(h, &r);
        if (!edit || (GetWindowRect(edit, &best), r.top < best.top)) edit = h;
    }
    RECT r;
    GetWindowRect(edit, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(panel.Window(), &p);
    panel.Click(p.x, p.y);
    panel.Key(VK_END);
    while (!TextOf(edit).empty()) panel.Key(VK_BACK);

    // Each cycle: "1", "12", "123", "12", "1", "": six keystrokes, six sends.
    const std::wstring texts[6] = {L"1", L"12", L"123", L"12", L"1", L""};
    const WORD keys[6] = {'1', '2', '3', VK_BACK, VK_BACK, VK_BACK};
    double worst = 0;
    const double start = Now();
    int keystrokes = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (int k = 0; k < 6; ++k) {
            const double t0 = Now();
            panel.Key(keys[k]);
            // WM_GETTEXT is answered once the panel's thread has handled the
            // keystroke, its send and the grid rebuild.
            while (TextOf(edit) != texts[k]) {
            }
            worst = (std::max)(worst, Now() - t0);
            ++keystrokes;
        }
    }
    const double perKeystroke = (Now() - start) / keystrokes;

    std::printf("managed entries                               %9d\n", kManaged);
    std::printf("keystroke in the delay edit, end to end        %9.3f ms (worst %.3f ms, %d keystrokes)\n",
                perKeystroke, worst, keystrokes);
    std::printf("bare client-mode SetEntryOptions               %9.3f ms\n", bare);
    std::printf("client-mode reload of the managed list         %9.3f ms (not made per keystroke)\n", load);

    panel.Close();
    panel.WaitForExit();
    RemoveService();
    DeleteServiceStore();
    return 0;
}
