#pragma once
// Timing for the benchmark programs (never for tests).
#include <windows.h>

#include <algorithm>
#include <vector>

namespace testsupport {

// Milliseconds per run of an operation, after one untimed run that warms
// caches and hives.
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

// The milliseconds of single runs, for their minimum and median: callers
// interleave the runs of an operation and of its floors, so that a busy
// moment of the machine falls on all of them.
struct Times {
    std::vector<double> ms;
    double Min() const { return *std::min_element(ms.begin(), ms.end()); }
    double Median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

template <class F>
void Time(Times& times, F&& operation)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    operation();
    QueryPerformanceCounter(&end);
    times.ms.push_back((end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
}

}  // namespace testsupport
