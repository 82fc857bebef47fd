#pragma once
// Timing for the benchmark programs (never for tests): milliseconds per run of
// an operation, after one untimed run that warms caches and hives.
#include <windows.h>

namespace testsupport {

template <class F>
double MillisecondsPer(int runs, F&& operation)
{
    operation();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < runs; ++i) operation();
    QueryPerformanceCounter(&end);
    return (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart / runs;
}

}  // namespace testsupport
