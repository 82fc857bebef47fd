/*
 * Tests AutoRunData's in-memory entry lists: the defaults of a fresh Entry, the inventory list's
 * sort order, and how the managed list numbers, counts and matches entries. It also checks that
 * appending with save writes the registry store in service mode and not in client mode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "StoreFixture.h"

namespace {

// Flattens a list to (Location, Key) pairs while checking that Index runs 0, 1, 2 in list order.
std::vector<std::pair<int32_t, std::wstring>> Order(const AutoRunData::EntryList& list)
{
    std::vector<std::pair<int32_t, std::wstring>> out;
    int32_t i = 0;
    for (const auto& e : list) {
        EXPECT_EQ(i++, e.Index);
        out.emplace_back(e.Location, e.Key);
    }
    return out;
}

}  // namespace

TEST(EntryRecord, FreshRecordHasTheDocumentedDefaults)
{
    Entry e;
    EXPECT_EQ(-1, e.Index);
    EXPECT_EQ(0, e.Location);
    EXPECT_EQ(-1, e.MaxTimeAfterLogonMS);
    EXPECT_EQ(510, e.LaunchOptions);
    EXPECT_EQ(0, e.LowCPU + e.LowIO + e.PreDelayMS + e.PostDelayMS);
    for (wchar_t c : e.Command) ASSERT_EQ(L'\0', c);
    EXPECT_EQ(LAUNCH_KEEP_CONTROLLED | LAUNCH_EVERY_DAY, LAUNCH_DEFAULT);
}

TEST(EntryLists, InventorySortsByLocationThenLowerCasedKey)
{
    AutoRunData d(true);
    d.AddInventoryEntry(MakeEntry(6, L"b"));
    d.AddInventoryEntry(MakeEntry(4, L"Z"));
    d.AddInventoryEntry(MakeEntry(6, L"A"));
    d.AddInventoryEntry(MakeEntry(4, L"a"));
    d.AddInventoryEntry(MakeEntry(-1, L"zz"));
    using P = std::pair<int32_t, std::wstring>;
    // Sorted by location ascending, so -1 comes first. Keys are then compared lower-cased, so "a"
    // precedes "Z" and "A" precedes "b".
    std::vector<P> expected{P{-1, L"zz"}, P{4, L"a"}, P{4, L"Z"}, P{6, L"A"}, P{6, L"b"}};
    EXPECT_EQ(expected, Order(d.GetInventoryList()));
}

TEST(EntryLists, KeysEqualButForCaseKeepAppendOrder)
{
    AutoRunData d(true);
    // The fourth argument becomes Command, which is used here to trace the order.
    d.AddInventoryEntry(MakeEntry(6, L"Tool", L"", L"first"));
    d.AddInventoryEntry(MakeEntry(6, L"TOOL", L"", L"second"));
    d.AddInventoryEntry(MakeEntry(6, L"tool", L"", L"third"));
    d.AddInventoryEntry(MakeEntry(4, L"x"));
    auto list = d.GetInventoryList();
    std::vector<std::wstring> commands;
    for (const auto& e : list) commands.emplace_back(e.Command);
    // The location-4 entry sorts first with an empty Command; the three case variants of "tool"
    // keep their insertion order.
    EXPECT_EQ((std::vector<std::wstring>{L"", L"first", L"second", L"third"}), commands);
}

TEST(EntryLists, ManagedAppendRenumbersAndCounts)
{
    AutoRunData d(false);
    // The second argument asks for a save; false keeps the append in memory.
    d.AddManagedEntry(MakeEntry(6, L"one"), false);
    d.AddManagedEntry(MakeEntry(2, L"two"), false);
    EXPECT_EQ(2, d.GetManagedCount());
    auto list = d.GetManagedList();
    // Appended entries are numbered by position, so the second gets Index 1 whatever its location.
    EXPECT_EQ(1, list.back().Index);
    EXPECT_STREQ(L"two", list.back().Key);
    d.ClearManaged();
    EXPECT_EQ(0, d.GetManagedCount());
}

TEST(EntryLists, IsManagedComparesKeyAndUserWithoutCase)
{
    AutoRunData d(false);
    d.AddManagedEntry(MakeEntry(4, L"Tool", L"S-1-5-21-1-2-3-1000"), false);
    // Location must match exactly; key and user SID compare without case.
    EXPECT_TRUE(d.IsManaged(4, L"TOOL", L"s-1-5-21-1-2-3-1000"));
    EXPECT_FALSE(d.IsManaged(5, L"Tool", L"S-1-5-21-1-2-3-1000"));
    EXPECT_FALSE(d.IsManaged(4, L"Tool", L"S-1-5-21-1-2-3-1001"));
}

TEST_F(StoreTest, ClientModeNeverWritesTheStore)
{
    AutoRunData d(false);
    d.AddManagedEntry(MakeEntry(6, L"one"), true);
    // In client mode neither the saving append nor the renumbering creates the store key in the
    // 32-bit view.
    d.RenumberManaged(true);
    HKEY k = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, StoreKey().c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k));
}

TEST_F(StoreTest, ServiceModeAppendWithSaveWritesTheStore)
{
    {
        AutoRunData d(true);
        d.AddManagedEntry(MakeEntry(6, L"one"), true);
    }
    AutoRunData d(true);
    // A fresh object reads back the one entry that the first object saved when it appended.
    EXPECT_EQ(1, d.LoadManagedList());
}
