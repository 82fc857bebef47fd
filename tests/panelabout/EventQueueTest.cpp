// The deferred-call queue on a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CEventQueue.h"

namespace {

// The fake clock. The queue is built with TestClock, so a test moves time simply by assigning
// g_now.
std::uint64_t g_now = 0;
std::uint64_t TestClock() { return g_now; }

// Target must be declared before the alias, because Target itself holds a Queue pointer.
struct Target;
using Queue = BasicEventQueue<Target>;

// Stands in for the main window that callbacks are invoked on. Each callback appends to calls, so
// a test can check both which callbacks ran and in what order.
struct Target {
    Queue* queue = nullptr;
    std::vector<std::string> calls;

    // Records the second EventArgs argument read back as m_nCommand.
    void Record(EventArgs args) { calls.push_back("record " + std::to_string(args.m_nCommand)); }
    // Queues a follow-up that is already overdue.
    void AddOverdue(EventArgs) { calls.push_back("add overdue"); AddFollowUp(0); }
    // Its follow-up falls due 1000 ticks after the callback runs.
    void AddLater(EventArgs) { calls.push_back("add later"); AddFollowUp(1000); }
    // Adds a due entry, moves time on, then walks the queue from inside a callback. The test
    // expects this inner walk to fire nothing.
    void Nested(EventArgs)
    {
        calls.push_back("nested");
        queue->Add(&Target::Record, EventArgs(0, 99), 0);
        g_now += 10;
        queue->ProcessDue();   // as a modal loop's timer would: must fire nothing
    }
    // Records Count() while its own callback runs, which shows whether its entry is still in the
    // queue.
    void CountOthers(EventArgs) { calls.push_back("sees " + std::to_string(queue->Count())); }
    void Empty(EventArgs) { calls.push_back("empty"); queue->Clear(); }
    void Throw(EventArgs) { throw std::runtime_error("callback failed"); }

    // An entry due exactly now does not fire (see the first test). For a delay of 0, the clock is
    // therefore moved one tick so the entry is already overdue.
    void AddFollowUp(std::uint32_t delay)
    {
        queue->Add(&Target::Record, EventArgs(0, 7), delay);
        if (delay == 0) g_now += 1;   // due strictly before now
    }
};

class EventQueueTest : public ::testing::Test {
protected:
    // Time starts at 1000. A main window is set because, without one, entries only wait (see the
    // last test).
    EventQueueTest() : queue(&TestClock)
    {
        g_now = 1000;
        target.queue = &queue;
        queue.SetMainWindow(&target);
    }
    Queue queue;
    Target target;
};

}  // namespace

TEST_F(EventQueueTest, AnEntryFiresOnlyOnceItsDueTimeLiesStrictlyBeforeNow)
{
    // Due at 1000 + 50 = 1050. It stays at 1049 and at 1050, and fires only at 1051.
    queue.Add(&Target::Record, EventArgs(0, 1), 50);
    g_now = 1049;
    queue.ProcessDue();
    g_now = 1050;   // due exactly now: not yet
    queue.ProcessDue();
    EXPECT_TRUE(target.calls.empty());
    g_now = 1051;
    queue.ProcessDue();
    EXPECT_EQ(target.calls, std::vector<std::string>{"record 1"});
    EXPECT_EQ(queue.Count(), 0u);
    // A second walk finds nothing, so the fired entry was removed and does not fire twice.
    queue.ProcessDue();
    EXPECT_EQ(target.calls.size(), 1u);
}

TEST_F(EventQueueTest, DueEntriesFireInTheOrderTheyWereAddedNotByDueTime)
{
    // Due at 1500, 1050 and 6000. At 2000 the first two fire in the order they were added, even
    // though the second falls due first. The third is still in the future.
    queue.Add(&Target::Record, EventArgs(0, 1), 500);
    queue.Add(&Target::Record, EventArgs(0, 2), 50);
    queue.Add(&Target::Record, EventArgs(0, 3), 5000);   // stays
    g_now = 2000;
    queue.ProcessDue();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"record 1", "record 2"}));
    EXPECT_EQ(queue.Count(), 1u);
}

TEST_F(EventQueueTest, ArgumentsArriveAsQueued)
{
    // Checks that a command number with high bits set comes through whole.
    EventArgs args(0, 0x10000000 | 12);
    queue.Add(&Target::Record, args, 0);
    g_now += 1;
    queue.ProcessDue();
    EXPECT_EQ(target.calls, std::vector<std::string>{"record " + std::to_string(0x10000000 | 12)});
}

TEST_F(EventQueueTest, AnOverdueEntryAddedByACallbackFiresInTheSameWalk)
{
    // Runs at 1001. Its follow-up is due at 1001 and the clock moves to 1002, so the same walk
    // picks it up.
    queue.Add(&Target::AddOverdue, EventArgs(), 0);
    g_now += 1;
    queue.ProcessDue();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"add overdue", "record 7"}));
}

TEST_F(EventQueueTest, AFutureEntryAddedByACallbackWaitsForALaterTick)
{
    // Runs at 1001, and its follow-up falls due at 2001. After 1001 more ticks the clock reads
    // 2002, which is past that.
    queue.Add(&Target::AddLater, EventArgs(), 0);
    g_now += 1;
    queue.ProcessDue();
    EXPECT_EQ(target.calls, std::vector<std::string>{"add later"});
    EXPECT_EQ(queue.Count(), 1u);
    g_now += 1001;
    queue.ProcessDue();
    EXPECT_EQ(target.calls.back(), "record 7");
}

TEST_F(EventQueueTest, ANestedProcessDueFiresNothingAndTheOuterWalkGoesOn)
{
    queue.Add(&Target::Nested, EventArgs(), 0);
    g_now += 1;
    queue.ProcessDue();
    // The nested call returned at once; the entry the callback added fired
    // in the outer walk afterwards.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"nested", "record 99"}));
}

TEST_F(EventQueueTest, TheEntryIsRemovedBeforeItsCallbackRuns)
{
    // CountOthers runs first and sees the three other entries, so its own entry is already gone.
    // Empty then clears the queue, including the due "record 6" and the far-off "record 5".
    queue.Add(&Target::CountOthers, EventArgs(), 0);
    queue.Add(&Target::Record, EventArgs(0, 5), 100000);
    queue.Add(&Target::Empty, EventArgs(), 0);
    queue.Add(&Target::Record, EventArgs(0, 6), 0);
    g_now += 1;
    queue.ProcessDue();
    // CountOthers sees the three others; Empty drops the rest, itself gone.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"sees 3", "empty"}));
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(EventQueueTest, AThrowingCallbackDoesNotStopTheQueueForGood)
{
    queue.Add(&Target::Throw, EventArgs(), 0);
    queue.Add(&Target::Record, EventArgs(0, 8), 0);
    g_now += 1;
    // The exception leaves ProcessDue. Because the throwing entry was removed before its callback
    // ran, the next walk does not meet it again and fires the entry behind it.
    EXPECT_THROW(queue.ProcessDue(), std::runtime_error);
    queue.ProcessDue();
    EXPECT_EQ(target.calls, std::vector<std::string>{"record 8"});
}

TEST_F(EventQueueTest, WithoutAMainWindowEntriesWait)
{
    queue.SetMainWindow(nullptr);
    queue.Add(&Target::Record, EventArgs(0, 4), 0);
    g_now += 10;
    // With no main window, a due entry is kept rather than dropped. It fires once a window is set
    // again.
    queue.ProcessDue();
    EXPECT_EQ(queue.Count(), 1u);
    queue.SetMainWindow(&target);
    queue.ProcessDue();
    EXPECT_EQ(target.calls, std::vector<std::string>{"record 4"});
}
