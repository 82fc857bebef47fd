// Startup items with long names against the running service: whatever a
// take-over accepts, a release (one by one or all at once) brings back whole
// and leaves nothing in the store; whatever it refuses stays where it was.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AutoRunCodes.h"
#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "TestSupport.h"

namespace {

using namespace testsupport;

// The stored copy's full path runs over these lengths, across MAX_PATH.
constexpr size_t kShortest = 258;
constexpr size_t kLongest = 276;

struct NameCase {
    const char* name;
    int csidl;   // the Startup folder
    int32_t location;
    bool folder;   // a subfolder of the Startup folder, holding one file
};

const NameCase kCases[] = {
    {"CommonFile", CSIDL_COMMON_STARTUP, LOCATION_COMMON_STARTUP, false},
    {"UserFile", CSIDL_STARTUP, LOCATION_USER_STARTUP, false},
    {"CommonFolder", CSIDL_COMMON_STARTUP, LOCATION_COMMON_STARTUP, true},
    {"UserFolder", CSIDL_STARTUP, LOCATION_USER_STARTUP, true},
};

std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// One Startup item whose stored copy's path is `length` characters long.
struct LongItem {
    LongItem(const NameCase& c, size_t length)
    {
        wchar_t folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, folder);
        const std::wstring store = StoreSubfolder(c.location == LOCATION_USER_STARTUP ? CurrentUserSid() : L"ALLUSERS");
        name = L"LumvikLong" + std::to_wstring(length) + L" ";
        name.resize(length - store.size() - 1 - 4, L'n');
        name += c.folder ? L".dir" : L".txt";
        origin = std::wstring(folder) + L"\\" + name;
        stored = store + L"\\" + name;
        const std::string bytes = "bytes of " + std::to_string(length);
        if (c.folder) {
            CreateDirectoryW(origin.c_str(), nullptr);
            WriteFileBytes(origin + L"\\inner.txt", bytes);
        } else {
            WriteFileBytes(origin, bytes);
        }
        state = TreeState(origin);
    }
    ~LongItem()
    {
        // Item by item: the shell's delete gives up on paths this long.
        for (const std::wstring& path : {origin, stored}) {
            DeleteFileW((path + L"\\inner.txt").c_str());
            RemoveDirectoryW(path.c_str());
            DeleteFileW(path.c_str());
        }
    }
    std::wstring name, origin, stored;
    std::string state;   // the origin as made
};

class StartupNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RemoveService();
        DeleteServiceStore();
        ASSERT_TRUE(InstallService());
    }
    static void TearDownTestSuite()
    {
        RemoveService();
        DeleteServiceStore();
    }
    void SetUp() override
    {
        if (ServiceState() != SERVICE_RUNNING) {
            ASSERT_TRUE(StartLumvikService());
        }
    }

    // Scans and takes the item over; the service's answer.
    static LONG TakeOver(RpcSession& s, const LongItem& item, int32_t location)
    {
        if (s.Call(RpcScanInventory) != 0) return LONG_MIN;
        const LONG index = s.FindInventory(item.name.c_str(), location);
        if (index < 0) return LONG_MIN;
        return s.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, index, location, const_cast<wchar_t*>(item.name.c_str()), 0, 0, -1, 0, 0,
                                       LAUNCH_DEFAULT);
        });
    }

    // A refused take-over leaves the item as made and nothing in the store.
    static void ExpectUntouched(const LongItem& item, size_t length)
    {
        EXPECT_EQ(TreeState(item.origin), item.state) << length;
        EXPECT_EQ(TreeState(item.stored), "absent") << length;
    }
};

class StartupNameLengthsTest : public StartupNamesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StartupNameLengthsTest, WhatTakeOverAcceptsReleaseBringsBack)
{
    const NameCase& c = GetParam();
    RpcSession s;
    ASSERT_TRUE(s.Connected());
    std::vector<size_t> accepted, refused;
    for (size_t length = kShortest; length <= kLongest; ++length) {
        const LongItem item(c, length);
        const LONG taken = TakeOver(s, item, c.location);
        ASSERT_NE(taken, LONG_MIN) << length << ": not listed, or no answer";
        if (taken < 0) {
            refused.push_back(length);
            EXPECT_EQ(taken, ERR_STORE_MOVE_FAILED) << length;
            ExpectUntouched(item, length);
            continue;
        }
        accepted.push_back(length);
        EXPECT_EQ(TreeState(item.origin), "absent") << length;
        EXPECT_EQ(TreeState(item.stored), item.state) << length;
        EXPECT_EQ(s.Call([&](AUTORUN_CONTEXT ctx) {
            return RpcReleaseFromControl(ctx, taken - 1, c.location, const_cast<wchar_t*>(item.name.c_str()));
        }),
                  taken - 1)
            << length;
        ExpectUntouched(item, length);
    }
    EXPECT_EQ(s.Call(RpcGetManagedCount), 0);
    // Shorter than MAX_PATH works wherever the service runs.
    ASSERT_FALSE(accepted.empty());
    EXPECT_GE(accepted.back(), static_cast<size_t>(MAX_PATH - 1));
    if (!refused.empty()) {
        EXPECT_GT(refused.front(), accepted.back()) << "one boundary, not a scatter";
    }
    std::cout << c.name << ": accepted up to " << accepted.back() << " characters, "
              << (refused.empty() ? std::string("none refused") : "refused from " + std::to_string(refused.front()))
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Lengths, StartupNameLengthsTest, ::testing::ValuesIn(kCases), CaseName);

// The uninstall path: everything taken over, of every length, comes back.
TEST_F(StartupNamesTest, ReleaseAllLeavesNothingInTheStore)
{
    std::vector<std::unique_ptr<LongItem>> items;
    LONG taken = 0;
    {
        RpcSession s;
        ASSERT_TRUE(s.Connected());
        for (const NameCase& c : kCases) {
            for (size_t length = kShortest; length <= kLongest; ++length) {
                items.push_back(std::make_unique<LongItem>(c, length));
                if (TakeOver(s, *items.back(), c.location) > 0) ++taken;
            }
        }
        ASSERT_GT(taken, 0);
        EXPECT_EQ(s.Call(RpcReleaseAllAndStop), taken);
    }
    for (const auto& item : items) EXPECT_EQ(TreeState(item->origin), item->state) << item->stored.size();
    for (const auto& item : items) EXPECT_EQ(TreeState(item->stored), "absent") << item->stored.size();
    EXPECT_TRUE(WaitForServiceState(SERVICE_STOPPED, 15000));
}

}  // namespace
