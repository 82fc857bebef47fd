// Times the service's scan of the prefix's autostart origins (not a test:
// run by hand, prints milliseconds per scan).
#include <windows.h>

#include <cstdio>

#include "AutoRunData.h"
#include "Benchmark.h"

int wmain()
{
    AutoRunData data(true);
    const double ms = testsupport::MillisecondsPer(20, [&] { data.ScanInventory(); });
    std::printf("%d entries, %.2f ms per scan\n", data.GetInventoryCount(), ms);
    return 0;
}
