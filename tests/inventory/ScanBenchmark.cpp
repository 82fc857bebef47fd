// Times the service's scan of the prefix's autostart origins (not a test:
// run by hand, prints milliseconds per scan).
#include <windows.h>

#include <cstdio>

#include "AutoRunData.h"

int wmain()
{
    AutoRunData data(true);
    data.ScanInventory();   // the first scan loads hives and the shell
    constexpr int kScans = 20;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kScans; ++i) data.ScanInventory();
    QueryPerformanceCounter(&end);
    const double ms = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart / kScans;
    std::printf("%d entries, %.2f ms per scan\n", data.GetInventoryCount(), ms);
    return 0;
}
