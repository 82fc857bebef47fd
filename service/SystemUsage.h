#pragma once
// The load meters the start step compares with an entry's limits: the
// system's processor load, averaged over the last eight updates, and the disk
// load of the owned disk poller. Updated and read on the Worker thread only.
//
// The poller thread is made suspended and runs only once StartDiskPoller is
// called (when the service runs): a program run that only installs or
// uninstalls never loads WMI, whose library loading under Wine can deadlock
// with a teardown that overlaps it.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "WMIDiskPerfPoller.h"

// Where the meters read the machine, and the clock the scheduler shares with
// them. The defaults are the system's; tests pass their own where Wine cannot
// produce the case (a clock they move, chosen idle times and processor
// masks, disk answers WMI here never gives).
struct MeterSources {
    using TickCountFn = DWORD(WINAPI*)();
    using SystemTimesFn = BOOL(WINAPI*)(LPFILETIME idle, LPFILETIME kernel, LPFILETIME user);
    using AffinityMaskFn = BOOL(WINAPI*)(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);

    TickCountFn TickCount = &GetTickCount;
    SystemTimesFn SystemTimes = &GetSystemTimes;
    AffinityMaskFn AffinityMask = &GetProcessAffinityMask;
    WMIDiskPerfPoller::QueryFn DiskQuery = &QueryMaxPercentDiskTime;
};

class SystemUsage {
public:
    explicit SystemUsage(const MeterSources& sources = MeterSources());
    ~SystemUsage();
    SystemUsage(const SystemUsage&) = delete;
    SystemUsage& operator=(const SystemUsage&) = delete;

    // Takes one processor sample when time has passed since the last one and
    // copies the poller's disk load.
    void Update();
    // Lets the poller thread run (no effect once running).
    void StartDiskPoller();
    // Ends the poller thread and waits for it, a query under way included.
    void StopDiskPoller();

    double CpuLoad = 0;        // percent; 0 until the first sample
    int32_t DiskLoad = 0;      // percent, as last read from the poller
    uint32_t ProcessorCount = 1;
    std::unique_ptr<WMIDiskPerfPoller> DiskPoller;

private:
    // Reads idle time and tick; false when the idle time cannot be read.
    bool ReadIdle(uint64_t& idle, DWORD& tick) const;

    MeterSources m_Sources;
    uint64_t m_PrevIdle = 0;   // 100-ns units, summed over all processors
    DWORD m_PrevTick = 0;
    bool m_HavePrevious = false;
    double m_Ring[8] = {};
    unsigned m_RingPos = 0;
};
