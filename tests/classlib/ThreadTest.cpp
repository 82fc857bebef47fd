/*
 * Tests that a cl::Thread subclass runs Execute only after Start, stops when Terminate is seen by
 * its loop, can be deleted unstarted, and that an exception from Execute ends just that thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "Thread.h"

namespace {

class Counter : public cl::Thread {
public:
    // Terminating and waiting first keeps the loop from touching turns after destruction.
    ~Counter() override { Terminate(); WaitFor(); }
    std::atomic<int> turns{0};
protected:
    void Execute() override
    {
        while (!Terminated()) {
            ++turns;
            Sleep(1);
        }
    }
};

}  // namespace

TEST(Thread, CreatedSuspendedRunsAfterStartAndEndsOnTerminate)
{
    Counter t;
    // The pause gives a wrongly started body time to count.
    Sleep(30);
    EXPECT_EQ(0, t.turns.load());
    EXPECT_FALSE(t.Finished());
    t.Start();
    while (t.turns.load() == 0) Sleep(1);
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(5000));
    EXPECT_TRUE(t.Finished());
}

TEST(Thread, NeverStartedThreadIsDestroyedWithoutRunningItsBody)
{
    auto* t = new Counter;
    delete t;   // must not hang
    SUCCEED();
}

namespace {

class Thrower : public cl::Thread {
public:
    ~Thrower() override { WaitFor(); }
protected:
    void Execute() override { throw std::bad_alloc(); }
};

}  // namespace

TEST(Thread, AnExceptionEndsTheThreadNotTheProcess)
{
    Thrower t;
    t.Start();
    EXPECT_TRUE(t.WaitFor(5000));
    EXPECT_TRUE(t.Finished());
}
