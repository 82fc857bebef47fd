#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SystemUsage.h"

namespace {

// The machine as the meters see it, set by each case.
uint64_t g_idle = 0;
DWORD g_tick = 0;
DWORD_PTR g_systemMask = 0x0F;
BOOL g_timesOk = TRUE;

BOOL WINAPI FakeSystemTimes(LPFILETIME idle, LPFILETIME kernel, LPFILETIME user)
{
    idle->dwLowDateTime = static_cast<DWORD>(g_idle);
    idle->dwHighDateTime = static_cast<DWORD>(g_idle >> 32);
    *kernel = *user = FILETIME{};
    return g_timesOk;
}
DWORD WINAPI FakeTick() { return g_tick; }
int32_t NoDiskValue() { return -1; }

BOOL WINAPI FakeAffinity(HANDLE, PDWORD_PTR process, PDWORD_PTR system)
{
    *process = *system = g_systemMask;
    return TRUE;
}

// The machine of the fakes above, for a SystemUsage made in a case.
MeterSources Fake()
{
    MeterSources sources;
    sources.SystemTimes = &FakeSystemTimes;
    sources.TickCount = &FakeTick;
    sources.AffinityMask = &FakeAffinity;
    sources.DiskQuery = &NoDiskValue;
    return sources;
}

class SystemUsageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_idle = 0;
        g_tick = 1000;
        g_systemMask = 0x01;
        g_timesOk = TRUE;
    }
    // Lets elapsedMs pass on one processor with the given load in percent.
    static void Advance(DWORD elapsedMs, double loadPercent)
    {
        g_tick += elapsedMs;
        g_idle += static_cast<uint64_t>(elapsedMs * (100.0 - loadPercent) / 100.0 * 10000.0);
    }
};

TEST_F(SystemUsageTest, FirstSampleIsTakenFromConstructionEvenAfterLongUptime)
{
    // Uptime beyond 2^31 ms: measured from a zero tick the first elapsed
    // time would read negative and no sample would ever be taken.
    g_tick = 0x90000000u;
    g_idle = 1ull << 40;
    SystemUsage usage(Fake());
    EXPECT_EQ(0.0, usage.CpuLoad);
    Advance(100, 80);
    usage.Update();
    EXPECT_NEAR(80.0 / 8, usage.CpuLoad, 1e-6);   // seven slots still zero
}

TEST_F(SystemUsageTest, RingAveragesTheLastEightSamples)
{
    SystemUsage usage(Fake());
    for (int i = 0; i < 8; ++i) {
        Advance(100, 40);
        usage.Update();
    }
    EXPECT_NEAR(40.0, usage.CpuLoad, 1e-6);
    for (int i = 0; i < 4; ++i) {
        Advance(100, 80);
        usage.Update();
    }
    EXPECT_NEAR(60.0, usage.CpuLoad, 1e-6);   // four of 40, four of 80
}

TEST_F(SystemUsageTest, SameTickOrBackwardTickTakesNoSample)
{
    SystemUsage usage(Fake());
    Advance(100, 80);
    usage.Update();
    const double before = usage.CpuLoad;
    g_idle += 5000;   // idle time moved, the tick did not
    usage.Update();
    EXPECT_EQ(before, usage.CpuLoad);
    g_tick -= 10;
    usage.Update();
    EXPECT_EQ(before, usage.CpuLoad);
}

TEST_F(SystemUsageTest, SamplesContinueAcrossTickWrap)
{
    for (DWORD start : {0x7FFFFFC0u, 0xFFFFFFC0u}) {
        g_tick = start;
        SystemUsage usage(Fake());
        for (int i = 0; i < 8; ++i) {
            Advance(50, 30);   // crosses 2^31 or 2^32 on the way
            usage.Update();
        }
        EXPECT_NEAR(30.0, usage.CpuLoad, 1e-6) << std::hex << start;
    }
}

TEST_F(SystemUsageTest, AverageIsClamped)
{
    struct Case {
        double load;       // every sample
        double expected;
    } cases[] = {
        {0.0, 0.01},       // never 0: an idle machine still reads a load
        {-20.0, 0.01},     // idle time beyond the elapsed time
        {100.5, 100.0},
    };
    for (const Case& c : cases) {
        SystemUsage usage(Fake());
        for (int i = 0; i < 8; ++i) {
            Advance(1000, c.load);
            usage.Update();
        }
        EXPECT_DOUBLE_EQ(c.expected, usage.CpuLoad) << c.load;
    }
}

TEST_F(SystemUsageTest, FailedIdleReadKeepsTheLoad)
{
    SystemUsage usage(Fake());
    Advance(100, 50);
    usage.Update();
    const double before = usage.CpuLoad;
    g_timesOk = FALSE;
    Advance(100, 100);
    usage.Update();
    EXPECT_EQ(before, usage.CpuLoad);
}

TEST_F(SystemUsageTest, ProcessorCountIsTheNumberOfSetBits)
{
    const struct {
        DWORD_PTR mask;
        uint32_t count;
    } cases[] = {{0x0F, 4}, {0x05, 2}, {0x0, 1}, {0x80000001, 2}, {0x1, 1}};
    for (const auto& c : cases) {
        g_systemMask = c.mask;
        SystemUsage usage(Fake());
        EXPECT_EQ(c.count, usage.ProcessorCount) << std::hex << c.mask;
    }
}

TEST_F(SystemUsageTest, IdleNonContiguousMaskReadsIdle)
{
    g_systemMask = 0x05;   // two processors
    SystemUsage usage(Fake());
    for (int i = 0; i < 8; ++i) {
        g_tick += 100;
        g_idle += 2 * 100 * 10000;   // both processors idle the whole time
        usage.Update();
    }
    EXPECT_DOUBLE_EQ(0.01, usage.CpuLoad);
}

TEST_F(SystemUsageTest, UpdateCopiesTheDiskLoad)
{
    SystemUsage usage(Fake());
    usage.DiskPoller->DiskLoad = 37;
    usage.Update();
    EXPECT_EQ(37, usage.DiskLoad);
}

}  // namespace
