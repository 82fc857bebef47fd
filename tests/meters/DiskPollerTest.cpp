#include <gtest/gtest.h>

#include <atomic>

#include "WMIDiskPerfPoller.h"

TEST(DiskPoller, MeanOfTheLastFourSamples)
{
    WMIDiskPerfPoller poller(true);
    const struct {
        int32_t sample;
        int32_t load;
    } steps[] = {{10, 2}, {20, 7}, {30, 15}, {40, 25}, {50, 35}, {0, 30}};
    for (const auto& s : steps) {
        poller.AddSample(s.sample);
        EXPECT_EQ(s.load, poller.DiskLoad.load()) << s.sample;
    }
}

// Wine's WMI has the class but no disk instances: the real query gives no
// value and the running poller leaves the load as it was.
TEST(DiskPoller, NoDiskInstancesLeaveTheLoadUnchanged)
{
    EXPECT_EQ(-1, QueryMaxPercentDiskTime());

    WMIDiskPerfPoller poller(true);
    poller.AddSample(40);
    poller.Start();
    Sleep(450);
    EXPECT_EQ(10, poller.DiskLoad.load());
    poller.Terminate();
    EXPECT_TRUE(poller.WaitFor(5000));
}

namespace {
std::atomic<int> g_queries{0};
int32_t SixtyPercent()
{
    ++g_queries;
    return 60;
}
}  // namespace

TEST(DiskPoller, QueriesOnlyWhileEnabled)
{
    WMIDiskPerfPoller::Query = &SixtyPercent;
    {
        WMIDiskPerfPoller poller(true);
        poller.Enabled = false;
        poller.Start();
        Sleep(350);
        EXPECT_EQ(0, g_queries.load());
        EXPECT_EQ(0, poller.DiskLoad.load());
        poller.Enabled = true;
        for (int i = 0; i < 100 && poller.DiskLoad.load() == 0; ++i) Sleep(20);
        EXPECT_EQ(15, poller.DiskLoad.load());   // one sample of 60 over four slots
    }
    WMIDiskPerfPoller::Query = &QueryMaxPercentDiskTime;
}
