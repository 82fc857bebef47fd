#include "SystemUsage.h"

#include <bit>

SystemUsage::SystemUsage(const MeterSources& sources) : m_Sources(sources)
{
    DWORD_PTR processMask = 0, systemMask = 0;
    if (m_Sources.AffinityMask(GetCurrentProcess(), &processMask, &systemMask) && systemMask != 0)
        ProcessorCount = static_cast<uint32_t>(std::popcount(static_cast<unsigned long long>(systemMask)));

    // The first sample measures from here: a previous value of zero would make
    // the first elapsed time the whole uptime, which reads negative after
    // 2^31 ms and would then keep every sample from being taken.
    m_HavePrevious = ReadIdle(m_PrevIdle, m_PrevTick);

    DiskPoller = std::make_unique<WMIDiskPerfPoller>(true, m_Sources.DiskQuery);
}

SystemUsage::~SystemUsage()
{
    StopDiskPoller();
}

void SystemUsage::StartDiskPoller()
{
    DiskPoller->Start();
}

void SystemUsage::StopDiskPoller()
{
    DiskPoller->Terminate();
    DiskPoller->WaitFor();
}

bool SystemUsage::ReadIdle(uint64_t& idle, DWORD& tick) const
{
    FILETIME idleTime, kernel, user;
    if (!m_Sources.SystemTimes(&idleTime, &kernel, &user)) return false;
    idle = (static_cast<uint64_t>(idleTime.dwHighDateTime) << 32) | idleTime.dwLowDateTime;
    tick = m_Sources.TickCount();
    return true;
}

void SystemUsage::Update()
{
    uint64_t idle = 0;
    DWORD tick = 0;
    if (ReadIdle(idle, tick)) {
        if (!m_HavePrevious) {
            m_PrevIdle = idle;
            m_PrevTick = tick;
            m_HavePrevious = true;
        } else {
            // The wrapping difference, taken signed: only forward time counts.
            const int32_t elapsed = static_cast<int32_t>(tick - m_PrevTick);
            if (elapsed > 0 && ProcessorCount != 0) {
                const double idleMs = static_cast<double>(static_cast<int64_t>(idle - m_PrevIdle)) * 0.0001;
                const double sample = (1.0 - idleMs / elapsed / ProcessorCount) * 100.0;
                m_PrevIdle = idle;
                m_PrevTick = tick;
                m_Ring[m_RingPos] = sample;
                m_RingPos = (m_RingPos + 1) % 8;
                double sum = 0;
                for (double v : m_Ring) sum += v;
                double load = sum * 0.125;
                if (load <= 0) load = 0.01;
                else if (load > 100) load = 100;
                CpuLoad = load;
            }
        }
    }
    DiskLoad = DiskPoller->DiskLoad;
}
