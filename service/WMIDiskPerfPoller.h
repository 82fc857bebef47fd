#pragma once
// The disk-load poller: a thread that asks WMI ten times a second for the
// busiest physical disk's PercentDiskTime and keeps the mean of the last four
// answers in DiskLoad. Owned by SystemUsage; the Worker switches it on at each
// logon and off when nothing is left to start.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "Thread.h"
#include "Unique.h"

// Initialises COM for the calling thread as a multithreaded apartment and sets
// the process's default COM security.
bool InitComForWmi();
// The highest PercentDiskTime over all physical-disk instances, -1 when no
// instance gave a value or WMI could not be asked. Poller thread only.
int32_t QueryMaxPercentDiskTime();

class WMIDiskPerfPoller : public cl::Thread {
public:
    // The on/off switch: read and written like a bool; switching it on wakes
    // the poller, which waits without turning while it is off.
    class Switch {
    public:
        Switch() : switchedOn_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
        Switch& operator=(bool on)
        {
            on_ = on;
            if (on) SetEvent(switchedOn_.get());
            return *this;
        }
        operator bool() const { return on_; }
        HANDLE SwitchedOn() const { return switchedOn_.get(); }
    private:
        std::atomic<bool> on_{true};
        cl::UniqueHandle switchedOn_;
    };

    // The disk query each pass runs; tests put their own loads in.
    using QueryFn = int32_t (*)();

    explicit WMIDiskPerfPoller(bool createSuspended, QueryFn query = &QueryMaxPercentDiskTime);
    ~WMIDiskPerfPoller() override;

    // Mean of the last four samples in percent; one aligned 32-bit value that
    // readers take without a lock.
    std::atomic<int32_t> DiskLoad{0};
    // Queries run only while set; a change takes effect at the next pass.
    Switch Enabled;

    // Puts one sample into the ring and recomputes DiskLoad (poller thread only).
    void AddSample(int32_t percent);

protected:
    void Execute() override;

private:
    QueryFn m_Query;
    int32_t m_Ring[4] = {};
    unsigned m_RingPos = 0;
};

