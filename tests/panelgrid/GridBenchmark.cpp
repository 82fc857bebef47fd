// Times the entry grid with 2000 managed and 1000 unmanaged entries: one
// rebuild (first with the vendors read, then with those found kept and the
// empty ones read again) and one full paint of the visible rows; and a click
// on an Active cell end to end (the remote call, the refresh, the rebuild)
// next to the bare remote exchange it makes.
// Not a test: run by hand in a throw-away prefix; it installs the service
// and replaces its store and Run values.
#include <windows.h>

#include <cstdio>
#include <string>

#include "AutoRunDataRpc.h"
#include "Benchmark.h"
#include "BenchmarkRunValues.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "TForm1.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

using namespace testsupport;

constexpr int kManaged = 2000;
constexpr int kInventory = 1000;

std::wstring ValueName(int n) { return L"LumvikGridInv" + std::to_wstring(10000 + n); }

void SetRunValues(bool present) { SetBenchRunValues(kInventory, ValueName, present); }

bool WriteStore(int entries)
{
    const std::wstring line = L"\"" + BinDir() + L"\\lumvik_grid_bench_store.exe\" " + std::to_wstring(entries);
    std::wstring mutableLine = line;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    cl::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return code == 0;
}

void Report(const char* what, double ms)
{
    std::printf("%-58s %9.3f ms\n", what, ms);
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int wmain()
{
    RemoveService();
    DeleteServiceStore();
    SetRunValues(true);
    if (!WriteStore(kManaged) || !InstallService() || !StartLumvikService(60000)) {
        std::printf("the service did not start with %d managed entries\n", kManaged);
        RemoveService();
        DeleteServiceStore();
        SetRunValues(false);
        return 1;
    }
    {
        TForm1 form;
        form.ShowMainWindow();
        Pump();
        std::printf("%d managed, %d unmanaged, %d visible rows\n", form.m_nManagedCount, form.m_nInventoryCount,
                    form.StringGrid1.VisibleRowCount());
        constexpr int kRuns = 20;
        const double first = MillisecondsPer(1, [&] {
            form.m_GridTexts = GridTextCache();
            form.FillGrid();
        });
        Report("FillGrid, vendors and accounts read", first);
        const double fill = MillisecondsPer(kRuns, [&] { form.FillGrid(); });
        Report("FillGrid, vendors found kept, empty ones read again", fill);
        const double paint = MillisecondsPer(kRuns, [&] {
            RedrawWindow(form.StringGrid1.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        });
        Report("one full paint of the visible rows", paint);
        Report("FillGrid + one full paint", fill + paint);

        // Row 3 is the managed entry with Index 1; two clicks leave it as it was.
        const double click = MillisecondsPer(kRuns, [&] { form.StringGrid1Click(1, 3); });
        Report("click on the Active cell (call, refresh, rebuild)", click);
        AutoRunData::_AUTORUN_ENTRY_T e;
        form.m_pRunData->FindManagedEntryByIndex(1, e);
        const double clientCall = MillisecondsPer(kRuns, [&] {
            form.m_pRunData->SetEntryOptions(e.Index, e.Location, e.Key, e.PreDelayMS, e.PostDelayMS,
                                             e.MaxTimeAfterLogonMS, e.LowCPU, e.LowIO, e.LaunchOptions);
        });
        Report("  client-mode SetEntryOptions alone", clientCall);
        const double bare = MillisecondsPer(kRuns, [&] {
            RpcSession session;
            session.Call([&](AUTORUN_CONTEXT c) {
                return RpcSetEntryOptions(c, e.Index, e.Location, e.Key, e.PreDelayMS, e.PostDelayMS,
                                          e.MaxTimeAfterLogonMS, e.LowCPU, e.LowIO, e.LaunchOptions);
            });
        });
        Report("  bare exchange: bind, connect, set options, end", bare);
    }
    RemoveService();
    DeleteServiceStore();
    SetRunValues(false);
    return 0;
}
