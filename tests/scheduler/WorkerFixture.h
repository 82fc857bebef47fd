#pragma once
// A Worker whose insides the tests can see and set, with the clock, the
// loads, the sessions and process creation under the test's control.
#include <gtest/gtest.h>

#include <string>

#include "SchedulerSupport.h"
#include "StoreFixture.h"
#include "Worker.h"

namespace schedtest {
// The seams a Worker test starts from: the test's clock (g_now) for the
// scheduler and its meters, no disk value, the recording starter.
SchedulerSeams TestSeams();
// The same on the system's clock.
SchedulerSeams RealClockSeams();
}  // namespace schedtest

class TestWorker : public Worker {
public:
    explicit TestWorker(bool createSuspended, const SchedulerSeams& seams = schedtest::TestSeams(),
                        ListenerFactory createListener = nullptr)
        : Worker(createSuspended, createListener, seams)
    {
    }
    using Worker::BootList;
    using Worker::CheckStartConditions;
    using Worker::DoStartService;
    using Worker::LastPostDelayMS;
    using Worker::LastStartTick;
    using Worker::Listener;
    using Worker::LogonTicks;
    using Worker::PendingLists;
    using Worker::Prepare;
    using Worker::StartNext;
    using Worker::State;
    using Worker::Usage;
};

namespace schedtest {

// The tick count Worker reads.
extern DWORD g_now;

// The account this test process runs as (the prefix's user).
struct Account {
    std::wstring domain;
    std::wstring user;
    std::wstring sid;   // upper case, as the pending lists key it
};
const Account& OwnAccount();

// Entries for the store or for the lists directly.
Entry UserEntry(const std::wstring& command, int32_t location = LOCATION_MACHINE_RUN64);
Entry ServiceEntry(const std::wstring& serviceName);
// Adds entries to the registry store (the managed list Prepare loads).
void StoreEntries(const std::vector<Entry>& entries);

}  // namespace schedtest

// Each test starts with no store, the test's clock at 1000000 and a recording
// starter that succeeds.
class WorkerTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static void SendSessionChange(HWND window, WPARAM code, DWORD session)
    {
        SendMessageW(window, WM_WTSSESSION_CHANGE, code, session);
    }
};
