// Each mode is there exactly when its library is linked: an object made in a
// mode its program does not hold answers as if the service could not be
// reached, and a program holding both modes gets each one it asks for.
#include <gtest/gtest.h>

#include "AutoRunData.h"

namespace {

// An empty object asked to take over an entry it does not list: the service
// mode finds none in its inventory, the client mode none in its local copy
// (before any binding), and a mode the program lacks cannot ask anyone.
int32_t TakeOverOfUnlisted(AutoRunData& data)
{
    return data.TakeUnderControl(0, LOCATION_MACHINE_RUN64, L"Unlisted", AutoRunOptions{});
}

TEST(ModeChoice, EachModeAnswersOnlyWhereItsLibraryIsLinked)
{
    AutoRunData service(true);
    AutoRunData client(false);
    EXPECT_TRUE(service.IsServiceMode());
    EXPECT_FALSE(client.IsServiceMode());
    EXPECT_EQ(TakeOverOfUnlisted(service), HOLDS_SERVICE_MODE ? ERR_NOT_FOUND : ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(TakeOverOfUnlisted(client), HOLDS_CLIENT_MODE ? ERR_NOT_IN_INVENTORY : ERR_SERVICE_UNREACHABLE);
}

TEST(ModeChoice, AModeTheProgramLacksAnswers22AndKeepsItsCopies)
{
    if (HOLDS_SERVICE_MODE && HOLDS_CLIENT_MODE) GTEST_SKIP() << "this program holds both modes";
    AutoRunData data(!HOLDS_SERVICE_MODE);
    AutoRunData::_AUTORUN_ENTRY_T e;
    e.Location = LOCATION_USER_RUN64;
    wcscpy(e.Key, L"First");
    data.AddInventoryEntry(e);
    data.AddManagedEntry(e, true);
    wcscpy(e.Key, L"Second");
    data.AddManagedEntry(e, true);

    EXPECT_EQ(data.LoadManagedList(), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.ScanInventory(), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.TakeUnderControl(0, LOCATION_USER_RUN64, L"First", 0, 0, -1, 0, 0, LAUNCH_DEFAULT),
              ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.ReleaseFromControl(0, LOCATION_USER_RUN64, L"First"), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.MoveUp(1, LOCATION_USER_RUN64, L"Second", 1), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.MoveDown(0, LOCATION_USER_RUN64, L"First", 1), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.SetEntryOptions(0, LOCATION_USER_RUN64, L"First", 1, 2, 3, 4, 5, 6), ERR_SERVICE_UNREACHABLE);
    EXPECT_EQ(data.GetInventoryCount(), 1);
    const auto managed = data.GetManagedList();
    ASSERT_EQ(managed.size(), 2u);
    EXPECT_STREQ(managed.front().Key, L"First");
    EXPECT_EQ(managed.front().Options(), AutoRunOptions{});
}

}  // namespace
