// Times the control panel's start: from process start to the first painted
// main window, with 50 managed and about 200 inventory entries in the
// service, next to the client-mode load and scan that its constructor must
// make (not a test: run by hand in a throw-away prefix; it installs the
// service and replaces its store and the panel's settings).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AutoRunData.h"
#include "Benchmark.h"
#include "BenchmarkRunValues.h"
#include "PanelHarness.h"
#include "ServiceHarness.h"
#include "TestSupport.h"

namespace {

using namespace testsupport;

constexpr int kManaged = 50;
constexpr int kInventory = 200;

std::wstring ValueName(int n) { return L"LumvikStart" + std::to_wstring(1000 + n); }

void SetRunValues(bool present) { SetBenchRunValues(kManaged + kInventory, ValueName, present); }

bool TakeOverFirst(AutoRunData& data) { return TakeOverBenchRunValues(data, kManaged, ValueName, 0); }

double Now()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000.0 / frequency.QuadPart;
}

// Process start to the first painted window, in milliseconds; -1 on failure.
double TimePanelStart()
{
    paneltest::Panel panel;
    const double start = Now();
    if (!panel.Start()) return -1;
    HWND window = nullptr;
    paneltest::WaitUntil(
        [&] {
            auto windows = paneltest::PanelWindows(panel.ProcessId());
            if (windows.empty()) return false;
            window = windows.front();
            return true;
        },
        30000, 1);
    if (!window) return -1;
    const double shown = Now() - start;
    // Painted: the background shows at the top left corner.
    POINT corner{1, 1};
    ClientToScreen(window, &corner);
    HDC screen = GetDC(nullptr);
    paneltest::WaitUntil([&] { return GetPixel(screen, corner.x, corner.y) == 0x792624; }, 30000, 1);
    const double painted = Now() - start;
    if (getenv("LUMVIK_BENCH_VERBOSE")) std::printf("  shown %.1f ms, painted %.1f ms\n", shown, painted);
    ReleaseDC(nullptr, screen);
    PostMessageW(window, WM_CLOSE, 0, 0);
    panel.WaitForExit(20000);
    return painted;
}

// A program that does nothing, from its start to its end: what Wine's
// process start costs before any code of ours runs.
double TimeBareProgram()
{
    const double start = Now();
    paneltest::RunAndWait(L"\"" + BinDir() + L"\\lumvik_panel_probe_standin.exe\"", 30000);
    return Now() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain()
{
    RemoveService();
    DeleteServiceStore();
    paneltest::DeletePanelSettings();
    SetRunValues(true);
    int rc = 0;
    // A prefix made a moment ago may still be settling its service manager.
    bool installed = false;
    for (int attempt = 0; attempt < 3 && !installed; ++attempt) {
        if (attempt) Sleep(2000);
        installed = InstallService();
    }
    if (!installed) {
        std::printf("the service could not be installed\n");
        rc = 1;
    } else if (!StartLumvikService()) {
        std::printf("the service did not start\n");
        rc = 1;
    } else {
        AutoRunData data(false);
        if (!TakeOverFirst(data)) {
            std::printf("could not take %d entries under control\n", kManaged);
            rc = 1;
        } else {
            data.ScanInventory();
            std::printf("%d managed, %d in the inventory\n", data.GetManagedCount(), data.GetInventoryCount());
            // Interleaved, so that both see the same load of the machine.
            constexpr int kRuns = 9;
            TimePanelStart();   // warm: the first program on the display pays for fonts and classes
            std::vector<double> loadTimes, starts, bare;
            for (int i = 0; i < kRuns; ++i) {
                loadTimes.push_back(MillisecondsPer(1, [] {
                    AutoRunData fresh(false);
                    fresh.LoadManagedList();
                    fresh.ScanInventory();
                }));
                starts.push_back(TimePanelStart());
                bare.push_back(TimeBareProgram());
            }
            const double loads = Median(loadTimes);
            const double start = Median(starts);
            std::printf("client-mode LoadManagedList + ScanInventory   %9.1f ms (median of %d)\n", loads, kRuns);
            std::printf("panel: process start to first painted window %9.1f ms (median of %d, min %.1f, max %.1f)\n",
                        start, kRuns, *std::min_element(starts.begin(), starts.end()),
                        *std::max_element(starts.begin(), starts.end()));
            std::printf("rest of the start-up                         %9.1f ms\n", start - loads);
            std::printf("  of which a do-nothing program's start+end  %9.1f ms (median)\n", Median(bare));
            std::printf("aim: under 1.3 x loads + 100 ms =            %9.1f ms: %s\n", 1.3 * loads + 100,
                        start < 1.3 * loads + 100 ? "met" : "missed");
        }
    }
    RemoveService();
    DeleteServiceStore();
    paneltest::DeletePanelSettings();
    SetRunValues(false);
    return rc;
}
