// Times the control panel's list refresh against the running service: a
// client-mode load of the managed list and a scan, next to the same remote
// calls made bare and to one bare exchange (not a test: run by hand in a
// throw-away prefix; it installs the service and replaces its store).
#include <windows.h>

#include <cstdio>
#include <string>

#include "AutoRunData.h"
#include "Benchmark.h"
#include "BenchmarkRunValues.h"
#include "RpcTestClient.h"
#include "ServiceBinding.h"
#include "ServiceHarness.h"

namespace {

using namespace testsupport;

constexpr int kManaged = 50;

std::wstring ValueName(int n) { return L"LumvikBench" + std::to_wstring(100 + n); }

void SetRunValues(bool present) { SetBenchRunValues(kManaged, ValueName, present); }

// Takes every benchmark value under control through the panel's own path.
bool TakeOverAll(AutoRunData& data) { return TakeOverBenchRunValues(data, kManaged, ValueName, 1000); }

void Report(const char* what, double ms, int calls)
{
    std::printf("%-44s %9.3f ms %6d calls %9.0f calls/s\n", what, ms, calls, calls * 1000.0 / ms);
}

}  // namespace

int wmain()
{
    RemoveService();
    DeleteServiceStore();
    SetRunValues(true);
    if (!InstallService() || !StartLumvikService()) {
        std::printf("the service did not start\n");
        RemoveService();
        SetRunValues(false);
        return 1;
    }

    AutoRunData data(false);
    if (!TakeOverAll(data)) {
        std::printf("could not take %d entries under control\n", kManaged);
    } else {
        data.ScanInventory();
        const int managed = data.GetManagedCount();
        const int inventory = data.GetInventoryCount();
        std::printf("%d managed, %d in the inventory\n", managed, inventory);
        constexpr int kRuns = 20;

        // Remote calls: connect, count, one read per entry, disconnect (the scan adds itself).
        const int loadCalls = managed + 3;
        const int scanCalls = inventory + 4;
        const double load = MillisecondsPer(kRuns, [&] { data.LoadManagedList(); });
        const double scan = MillisecondsPer(kRuns, [&] { data.ScanInventory(); });
        const double refresh = MillisecondsPer(kRuns, [&] {
            data.LoadManagedList();
            data.ScanInventory();
        });
        Report("refresh (client LoadManagedList + Scan)", refresh, loadCalls + scanCalls);
        Report("  client LoadManagedList", load, loadCalls);
        Report("  client ScanInventory", scan, scanCalls);

        // The same remote calls with nothing of ours around them.
        const double bareLoad = MillisecondsPer(kRuns, [] { RpcSession().ManagedList(); });
        const double bareScan = MillisecondsPer(kRuns, [] {
            RpcSession s;
            s.Call(RpcScanInventory);
            s.InventoryList();
        });
        Report("  bare session: count + managed reads", bareLoad, loadCalls);
        Report("  bare session: scan + count + inventory reads", bareScan, scanCalls);
        const double exchange = MillisecondsPer(10 * kRuns, [] { RpcSession().Call(RpcGetManagedCount); });
        Report("bare exchange (bind, connect, count, end)", exchange, 3);
        // What the panel's binding adds to the bare one: resolving the endpoint
        // and asking whether the service listens.
        const double bind = MillisecondsPer(10 * kRuns, [] {
            if (BindToService()) UnbindFromService();
        });
        Report("client bind and unbind (listening check)", bind, 1);
        RpcSession session;
        const double count = MillisecondsPer(10 * kRuns, [&] { session.Call(RpcGetManagedCount); });
        Report("one count call in an open session", count, 1);
    }

    RemoveService();
    DeleteServiceStore();
    SetRunValues(false);
    return 0;
}
