// Client mode with no service to talk to: every operation answers -22 at
// once, changes no local copy, leaves no binding behind, and RPC failures
// never end the process.
#include <gtest/gtest.h>

#include "AutoRunData.h"
#include "AutoRunDataRpc.h"
#include "CaseMap.h"
#include "Definitions.h"
#include "RpcGuard.h"

namespace {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

Entry MakeEntry(int32_t location, const wchar_t* key)
{
    Entry e;
    e.Location = location;
    cl::CopyText(e.Key, key);
    return e;
}

TEST(RpcGuardTest, TurnsRaisedExceptionsIntoTheirCodes)
{
    EXPECT_EQ(RpcGuarded([] {}), 0u);
    EXPECT_EQ(RpcGuarded([] { RaiseException(RPC_S_SERVER_UNAVAILABLE, 0, 0, nullptr); }),
              static_cast<unsigned long>(RPC_S_SERVER_UNAVAILABLE));
    // The client stub itself refuses a null context before sending anything.
    LONG answer = 7;
    EXPECT_EQ(RpcGuarded([&] { answer = RpcGetManagedCount(nullptr); }),
              static_cast<unsigned long>(RPC_X_SS_IN_NULL_CONTEXT));
    EXPECT_EQ(answer, 7);
    // The guard is used again after a caught exception.
    EXPECT_EQ(RpcGuarded([&] { answer = 1; }), 0u);
    EXPECT_EQ(answer, 1);
}

class UnreachableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.AddInventoryEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"Inventoried"));
        data_.AddManagedEntry(MakeEntry(LOCATION_USER_RUN64, L"First"), false);
        data_.AddManagedEntry(MakeEntry(LOCATION_USER_RUN64, L"Second"), false);
    }
    void ExpectNoBinding()
    {
        EXPECT_EQ(RpcStringBinding, nullptr);
        EXPECT_EQ(AutoRunDataRpc_Binding, nullptr);
    }
    AutoRunData data_{false};
};

TEST_F(UnreachableTest, ChangesAnswer22AndKeepTheLocalCopies)
{
    const int32_t o[6] = {1, 2, 3, 4, 5, LAUNCH_DEFAULT};
    EXPECT_EQ(data_.TakeUnderControl(0, LOCATION_MACHINE_RUN64, L"Inventoried", o[0], o[1], o[2], o[3], o[4], o[5]),
              ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data_.ReleaseFromControl(0, LOCATION_USER_RUN64, L"first"), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data_.SetEntryOptions(1, LOCATION_USER_RUN64, L"Second", o[0], o[1], o[2], o[3], o[4], o[5]),
              ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data_.MoveUp(1, LOCATION_USER_RUN64, L"Second", 1), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data_.MoveDown(0, LOCATION_USER_RUN64, L"First", 1), ERR_SERVICE_UNREACHABLE);
    ExpectNoBinding();

    ASSERT_EQ(data_.GetInventoryCount(), 1);
    const auto managed = data_.GetManagedList();
    ASSERT_EQ(managed.size(), 2u);
    EXPECT_STREQ(managed.front().Key, L"First");
    EXPECT_EQ(managed.back().PreDelayMS, 0);
}

TEST_F(UnreachableTest, LoadAndScanKeepTheirListsAsTheyWere)
{
    // The panel goes on showing what the service last gave it.
    EXPECT_EQ(data_.LoadManagedList(), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data_.ScanInventory(), ERR_SERVICE_UNREACHABLE);
    ExpectNoBinding();
    const auto managed = data_.GetManagedList();
    ASSERT_EQ(managed.size(), 2u);
    EXPECT_STREQ(managed.front().Key, L"First");
    EXPECT_EQ(managed.back().Index, 1);
    const auto inventory = data_.GetInventoryList();
    ASSERT_EQ(inventory.size(), 1u);
    EXPECT_STREQ(inventory.front().Key, L"Inventoried");
}

TEST_F(UnreachableTest, AnswersFoundLocallyNeedNoService)
{
    const int32_t o[6] = {0, 0, -1, 0, 0, LAUNCH_DEFAULT};
    // Not in the local inventory: Index, Key (exactly) and Location must all match.
    EXPECT_EQ(data_.TakeUnderControl(0, LOCATION_MACHINE_RUN64, L"inventoried", o[0], o[1], o[2], o[3], o[4], o[5]),
              ERR_NOT_IN_INVENTORY);
    EXPECT_EQ(data_.TakeUnderControl(0, LOCATION_MACHINE_RUN32, L"Inventoried", o[0], o[1], o[2], o[3], o[4], o[5]),
              ERR_NOT_IN_INVENTORY);
    EXPECT_EQ(data_.ReleaseFromControl(5, LOCATION_USER_RUN64, L"First"), ERR_NOT_MANAGED);
    EXPECT_EQ(data_.SetEntryOptions(0, LOCATION_USER_RUN32, L"First", o[0], o[1], o[2], o[3], o[4], o[5]),
              ERR_NOT_FOUND);
    EXPECT_EQ(data_.MoveUp(0, LOCATION_USER_RUN64, L"First", 1), 0);          // the head cannot move up
    EXPECT_EQ(data_.MoveDown(1, LOCATION_USER_RUN64, L"Second", 1), 1);       // nor the tail down
    EXPECT_EQ(data_.MoveUp(1, LOCATION_USER_RUN64, L"Other", 1), ERR_NOT_MANAGED);
    ExpectNoBinding();
}

}  // namespace
