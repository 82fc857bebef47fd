// Origins taken over and put back: Run values, Startup files, services.
#include <gtest/gtest.h>

#include "CaseMap.h"
#include "OriginFixture.h"
#include "ScopedOverride.h"
#include "TestSupport.h"

namespace {

// Each of the eight origin Locations; CaseName turns name into the test's suffix.
const LocationCase kEveryOrigin[] = {
    {"CommonStartup", LOCATION_COMMON_STARTUP}, {"UserStartup", LOCATION_USER_STARTUP},
    {"LocalServiceStartup", LOCATION_LOCALSERVICE_STARTUP}, {"UserRun64", LOCATION_USER_RUN64},
    {"UserRun32", LOCATION_USER_RUN32}, {"MachineRun64", LOCATION_MACHINE_RUN64},
    {"MachineRun32", LOCATION_MACHINE_RUN32}, {"Service", LOCATION_SERVICE},
};

class EveryOrigin : public OriginTest, public ::testing::WithParamInterface<LocationCase> {};

}  // namespace

TEST_P(EveryOrigin, TakeOverAndReleaseLeaveTheOriginAsItWas)
{
    const int32_t location = GetParam().location;
    const Entry origin = MakeOrigin(location, L"LumvikRoundTrip");
    // The origin's exact state before the take-over, for comparison after the release.
    const std::string before = OriginState(origin);
    m_Data.AddInventoryEntry(MakeEntry(LOCATION_MACHINE_RUN64, L"Bystander"));
    m_Data.AddInventoryEntry(origin);
    // The bystander is at MACHINE_RUN64, and the origin is expected before it when its Location is
    // lower and after it otherwise, so the inventory is expected in Location order, with ties kept
    // in insertion order.
    const int32_t index = location < LOCATION_MACHINE_RUN64 ? 0 : 1;

    // A take-over reports 1 on success, and the delays, time limit and priorities passed here are
    // checked on the managed entry below.
    ASSERT_EQ(1, m_Data.TakeUnderControl(index, location, origin.Key, 1500, 2500, 60000, 40, 30, 0x1FE));
    // A service stays installed, with start type 3; every other origin is gone.
    const std::string removed = location == LOCATION_SERVICE ? "start type 3" : "absent";
    EXPECT_EQ(removed, OriginState(origin));
    auto managed = m_Data.GetManagedList().front();
    EXPECT_EQ(0, managed.Index);
    EXPECT_STREQ(origin.Command, managed.Command);
    EXPECT_EQ(1500, managed.PreDelayMS);
    EXPECT_EQ(2500, managed.PostDelayMS);
    EXPECT_EQ(60000, managed.MaxTimeAfterLogonMS);
    EXPECT_EQ(40, managed.LowCPU);
    EXPECT_EQ(30, managed.LowIO);
    // The take-over was saved: a fresh load finds exactly this entry.
    EXPECT_EQ(std::vector<std::wstring>{origin.Key}, StoredKeys());
    auto inventory = m_Data.GetInventoryList();
    // The taken entry leaves the inventory, and the bystander is renumbered to 0 even when it was
    // at 1.
    ASSERT_EQ(1u, inventory.size());
    EXPECT_STREQ(L"Bystander", inventory.front().Key);
    EXPECT_EQ(0, inventory.front().Index);
    if (location <= LOCATION_LOCALSERVICE_STARTUP) {
        // A Startup item's stored copy holds the original bytes, rendered in the same "file:" form
        // as before.
        EXPECT_EQ(before, "file:" + testsupport::ReadFileBytes(StoreSubfolder(SubfolderOf(origin)) + L"\\" + origin.Key));
    }

    // A release reports 0 on success, unlike the take-over's 1.
    ASSERT_EQ(0, m_Data.ReleaseFromControl(0, location, origin.Key));
    // The origin is back exactly as it was: the file bytes, the Run value's type and bytes, or the
    // service start type.
    EXPECT_EQ(before, OriginState(origin));
    EXPECT_TRUE(StoredKeys().empty());
    // The release also removes the stored copy, so no copy is left to block the next take-over.
    EXPECT_FALSE(testsupport::FileExists(StoreSubfolder(SubfolderOf(origin)) + L"\\" + origin.Key));
}

INSTANTIATE_TEST_SUITE_P(Origins, EveryOrigin, ::testing::ValuesIn(kEveryOrigin), CaseName);

namespace {

struct RunValueCase {
    const char* name;
    const wchar_t* data;
    DWORD type;
};

// Each case gives the data written and the type SetRunValue is expected to choose for it.
class RunValueWrite : public OriginTest, public ::testing::WithParamInterface<RunValueCase> {};

}  // namespace

TEST_P(RunValueWrite, WritesTypeByPercentSignAndTheTerminatingNul)
{
    // The placeholder value only ensures the key exists and registers a cleanup for the value
    // name.
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikWriteBack", L"placeholder");
    const std::wstring data = GetParam().data;
    ASSERT_EQ(1, m_Data.SetRunValue(HKEY_LOCAL_MACHINE, e.OriginalLocation, e.Key, data, true));
    // The expected bytes include the terminating NUL, so the Empty case expects 2 bytes of REG_SZ.
    std::string bytes(reinterpret_cast<const char*>(data.c_str()), (data.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ("type " + std::to_string(GetParam().type) + ":" + bytes, OriginState(e));
}

INSTANTIATE_TEST_SUITE_P(Origins, RunValueWrite,
                         ::testing::Values(RunValueCase{"Expandable", L"%SystemRoot%\\tool.exe", REG_EXPAND_SZ},
                                           RunValueCase{"LonePercent", L"C:\\100% sure.exe", REG_EXPAND_SZ},
                                           RunValueCase{"Plain", L"C:\\Tools\\tool.exe -q", REG_SZ},
                                           RunValueCase{"Empty", L"", REG_SZ}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OriginTest, RunKeyOperationsReportAKeyThatDoesNotOpen)
{
    const Entry e = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikGone", L"x.exe");
    // The first delete removes the value that MakeRunValue wrote.
    ASSERT_EQ(1, m_Data.DeleteRunValue(HKEY_LOCAL_MACHINE, e.OriginalLocation, e.Key, true));
    EXPECT_EQ(1, m_Data.DeleteRunValue(HKEY_LOCAL_MACHINE, e.OriginalLocation, e.Key, true))
        << "a value already gone counts as removed";
    const std::wstring missing = L"SOFTWARE\\LumvikNoSuchKey\\Run";
    // A key that does not open gives a distinct error for a delete and for a set.
    EXPECT_EQ(ERR_RUN_KEY_OPEN_FOR_DELETE, m_Data.DeleteRunValue(HKEY_LOCAL_MACHINE, missing, L"x", true));
    EXPECT_EQ(ERR_RUN_KEY_OPEN_FOR_SET, m_Data.SetRunValue(HKEY_LOCAL_MACHINE, missing, L"x", L"y", true));
    Entry missingKey = MakeEntry(LOCATION_MACHINE_RUN64, L"x");
    cl::CopyText(missingKey.OriginalLocation, missing);
    // OriginState opens the key without creating it, so "no key" shows that the failed SetRunValue
    // did not create the key either.
    EXPECT_EQ("no key", OriginState(missingKey)) << "a missing key is not created";
}

TEST_F(OriginTest, UnknownLocationsAndMissingServicesAreRefused)
{
    // Values outside the known Locations are refused before anything is touched.
    for (int32_t location : {0, 9, -1}) {
        Entry e = MakeEntry(location, L"x");
        EXPECT_EQ(ERR_UNKNOWN_LOCATION, m_Data.RemoveFromOrigin(e)) << location;
    }
    // Both directions fail for a service that does not exist.
    EXPECT_EQ(ERR_START_TYPE_CHANGE_FAILED, m_Data.DisableServiceAutostart(L"LumvikNoSuchService"));
    EXPECT_EQ(ERR_START_TYPE_CHANGE_FAILED, m_Data.EnableServiceAutostart(L"LumvikNoSuchService"));
}

// With no stored copy (a change that could not be undone leaves that), an
// item back in its Startup folder is restored already.
TEST_F(OriginTest, RestoreWithoutAStoredCopyFindsTheItemBack)
{
    const Entry e = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikOnlyBack.lnk", "back");
    // An unknown subfolder still gives 1, because the item being back settles the restore;
    // RestoreFailuresLeaveTheStoredCopy shows that the same subfolder fails when the item is not
    // there.
    EXPECT_EQ(1, m_Data.RestoreStartupFile(m_Folder, e.Key, L"LumvikNoSubfolder"));
    EXPECT_EQ(1, m_Data.RestoreStartupFile(m_Folder, e.Key, L"ALLUSERS"));
    EXPECT_EQ("file:back", OriginState(e));
}

TEST_F(OriginTest, RestoreKeepsAReappearedFileAndDropsTheStoredCopy)
{
    const Entry e = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikBack.lnk", "old");
    // Moves the file into the ALLUSERS store subfolder without managing it.
    ASSERT_EQ(1, m_Data.RemoveFromOrigin(e));
    Reappear(e, "new");
    // The reappeared file is kept, and the stored copy is deleted rather than moved over it.
    EXPECT_EQ(1, m_Data.RestoreStartupFile(m_Folder, e.Key, L"ALLUSERS"));
    EXPECT_EQ("file:new", OriginState(e));
    EXPECT_FALSE(testsupport::FileExists(StoreSubfolder(L"ALLUSERS") + L"\\" + e.Key));
}

TEST_F(OriginTest, RestoreFailuresLeaveTheStoredCopy)
{
    const Entry e = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikStays.lnk", "kept");
    ASSERT_EQ(1, m_Data.RemoveFromOrigin(e));
    // Each failure has its own code: the subfolder is missing, no copy is stored under the name,
    // or the move fails.
    EXPECT_EQ(ERR_STORE_SUBFOLDER_MISSING, m_Data.RestoreStartupFile(m_Folder, e.Key, L"LumvikNoSubfolder"));
    EXPECT_EQ(ERR_STORED_FILE_MISSING, m_Data.RestoreStartupFile(m_Folder, L"LumvikNeverStored.lnk", L"ALLUSERS"));
    // This folder is never created, so the move back into it fails.
    const std::wstring deleted = m_Folder + L"\\deleted";
    EXPECT_EQ(ERR_RESTORE_MOVE_FAILED, m_Data.RestoreStartupFile(deleted, e.Key, L"ALLUSERS"));
    // After all three failures, the copy is still in the store.
    EXPECT_EQ("kept", testsupport::ReadFileBytes(StoreSubfolder(L"ALLUSERS") + L"\\" + e.Key));
}

// The service runs with full rights; a linked folder a user made must not
// redirect a move. The same move through the real folder must work, or the
// refusal would prove nothing.
TEST_F(OriginTest, MovesNeverGoThroughALinkedFolder)
{
    const std::wstring real = testsupport::BinDir() + L"\\lumvik_takeover_real";
    const std::wstring link = testsupport::BinDir() + L"\\lumvik_takeover_link";
    // The link must be a reparse point; otherwise the refusal below proves nothing.
    ASSERT_NE(0u, GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    const Entry viaLink = MakeStartupFile(LOCATION_COMMON_STARTUP, link, L"LumvikLinked.lnk", "linked");
    // The move out through the link is refused, and the file stays where it was.
    EXPECT_EQ(ERR_STORE_MOVE_FAILED, m_Data.RemoveFromOrigin(viaLink));
    EXPECT_EQ("file:linked", OriginState(viaLink));

    const Entry direct = MakeStartupFile(LOCATION_COMMON_STARTUP, real, L"LumvikLinked.lnk", "linked");
    const int32_t moved = m_Data.RemoveFromOrigin(direct);
    // A move through the real folder can fail for another reason when it crosses file systems, so
    // the test skips instead of failing.
    if (moved == ERR_STORE_MOVE_FAILED) GTEST_SKIP() << "the build folder lies on another file system";
    ASSERT_EQ(1, moved);
    // A restore into the link is refused as well, while the same restore into the real folder
    // succeeds.
    EXPECT_EQ(ERR_RESTORE_MOVE_FAILED, m_Data.RestoreStartupFile(link, direct.Key, L"ALLUSERS"));
    EXPECT_EQ("absent", OriginState(direct));
    EXPECT_EQ(1, m_Data.RestoreStartupFile(real, direct.Key, L"ALLUSERS"));
    EXPECT_EQ("file:linked", OriginState(direct));
    // MakeStartupFile's cleanup removes only the stored copy, so the restored file is deleted
    // here.
    DeleteFileW((real + L"\\" + direct.Key).c_str());
}

// A link in a folder above the Startup folder (a user can make one in the
// own profile path) redirects a move as surely as one at its end.
TEST_F(OriginTest, MovesNeverGoThroughALinkedParentFolder)
{
    const std::wstring real = testsupport::BinDir() + L"\\lumvik_takeover_real";
    const std::wstring link = testsupport::BinDir() + L"\\lumvik_takeover_link";
    // The Startup folder sits inside the real folder, so link\Startup reaches it only through its
    // parent.
    const std::wstring realSub = real + L"\\Startup";
    CreateDirectoryW(realSub.c_str(), nullptr);
    m_Cleanups.push_back([realSub] { testsupport::RemoveTree(realSub); });
    const Entry viaLink = MakeStartupFile(LOCATION_COMMON_STARTUP, link + L"\\Startup", L"LumvikParent.lnk", "parent");
    // The last component is not a reparse point; only the parent is a link, which is the case
    // under test.
    ASSERT_EQ(0u, GetFileAttributesW((link + L"\\Startup").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(ERR_STORE_MOVE_FAILED, m_Data.RemoveFromOrigin(viaLink));
    EXPECT_EQ("file:parent", OriginState(viaLink));

    const Entry direct = MakeStartupFile(LOCATION_COMMON_STARTUP, realSub, L"LumvikParent.lnk", "parent");
    // The same move through the real path succeeds, so the refusal above is caused by the linked
    // parent.
    ASSERT_EQ(1, m_Data.RemoveFromOrigin(direct));
    EXPECT_EQ(ERR_RESTORE_MOVE_FAILED, m_Data.RestoreStartupFile(link + L"\\Startup", direct.Key, L"ALLUSERS"));
    EXPECT_EQ("absent", OriginState(direct));
    EXPECT_EQ(1, m_Data.RestoreStartupFile(realSub, direct.Key, L"ALLUSERS"));
    EXPECT_EQ("file:parent", OriginState(direct));
}

// The scan lists a subfolder of a Startup folder like a file; release must
// bring back what take-over stored: the folder with what it holds.
TEST_F(OriginTest, StartupSubfolderIsTakenOverAndReleasedWhole)
{
    const std::wstring sub = m_Folder + L"\\LumvikTools";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteFileBytes(sub + L"\\tool.lnk", "inside"));
    // The command is the subfolder itself, just as a scan lists it.
    Entry e = MakeEntry(LOCATION_COMMON_STARTUP, L"LumvikTools", L"", sub);
    cl::CopyText(e.OriginalLocation, m_Folder);
    const std::wstring stored = StoreSubfolder(L"ALLUSERS") + L"\\LumvikTools";
    // The stored folder gets its own cleanup, because MakeStartupFile is not used here.
    m_Cleanups.push_back([stored] { testsupport::RemoveTree(stored); });
    m_Data.AddInventoryEntry(e);

    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, 510));
    // The whole folder leaves the Startup folder, and its content lands in the store unchanged.
    EXPECT_FALSE(testsupport::FileExists(sub));
    EXPECT_EQ("inside", testsupport::ReadFileBytes(stored + L"\\tool.lnk"));
    ASSERT_EQ(0, m_Data.ReleaseFromControl(0, e.Location, e.Key));
    EXPECT_EQ("inside", testsupport::ReadFileBytes(sub + L"\\tool.lnk"));
    // The release moves the folder back and leaves nothing in the store.
    EXPECT_FALSE(testsupport::FileExists(stored));
}

namespace {

// A Startup item under control, and an item of its name back in the Startup
// folder that cannot simply win over the stored copy.
struct InWayCase {
    const char* name;
    bool storedFolder;   // the entry is a subfolder (with three items), else a file
    bool backFolder;     // what came back is a folder (empty), else a file
};

// A file back where a file is stored is left out, because the sweep takes that one back, as
// ReadOnlyStoredCopy's sweep case shows.
const InWayCase kInWay[] = {
    {"FolderBackWhereAFolderIsStored", true, true},
    {"FileBackWhereAFolderIsStored", true, false},
    {"FolderBackWhereAFileIsStored", false, true},
};


class ItemInTheWay : public ReportingTest, public ::testing::WithParamInterface<InWayCase> {
protected:
    void SetUp() override
    {
        ReportingTest::SetUp();
        const InWayCase& c = GetParam();
        // The item's path in the test's Startup folder, and the path of its copy in the ALLUSERS
        // store subfolder.
        m_Item = m_Folder + L"\\LumvikInWay";
        m_Stored = StoreSubfolder(L"ALLUSERS") + L"\\LumvikInWay";
        m_Cleanups.push_back([stored = m_Stored] { testsupport::RemoveTree(stored); });
        // A stored folder holds two files and a nested one, so TreeState compares a whole tree.
        if (c.storedFolder) {
            ASSERT_TRUE(CreateDirectoryW(m_Item.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW((m_Item + L"\\inner").c_str(), nullptr));
            ASSERT_TRUE(testsupport::WriteFileBytes(m_Item + L"\\a.lnk", "a"));
            ASSERT_TRUE(testsupport::WriteFileBytes(m_Item + L"\\b.lnk", "b"));
            ASSERT_TRUE(testsupport::WriteFileBytes(m_Item + L"\\inner\\c.lnk", "c"));
        } else {
            ASSERT_TRUE(testsupport::WriteFileBytes(m_Item, "stored"));
        }
        m_Entry = MakeEntry(LOCATION_COMMON_STARTUP, L"LumvikInWay", L"", m_Item);
        cl::CopyText(m_Entry.OriginalLocation, m_Folder);
        m_Data.AddInventoryEntry(m_Entry);
        // The take-over moves the item into the store before anything comes back.
        ASSERT_EQ(1, m_Data.TakeUnderControl(0, m_Entry.Location, m_Entry.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
        ASSERT_EQ("absent", TreeState(m_Item));
        // The blocking item is made only after the take-over, in the kind the case calls for.
        if (c.backFolder) {
            ASSERT_TRUE(CreateDirectoryW(m_Item.c_str(), nullptr));
        } else {
            ASSERT_TRUE(testsupport::WriteFileBytes(m_Item, "came back"));
        }
        // The snapshots are taken after the blocking item is in place, so ExpectNothingChanged
        // covers only the calls in the tests.
        m_StoredBefore = TreeState(m_Stored);
        m_ItemBefore = TreeState(m_Item);
    }

    // Still managed, in memory and in the store, with both items as they were.
    void ExpectNothingChanged()
    {
        EXPECT_EQ(m_StoredBefore, TreeState(m_Stored));
        EXPECT_EQ(m_ItemBefore, TreeState(m_Item));
        EXPECT_EQ(1, m_Data.GetManagedCount());
        EXPECT_EQ(std::vector<std::wstring>{m_Entry.Key}, StoredKeys());
    }

    std::wstring m_Item, m_Stored;
    std::string m_StoredBefore, m_ItemBefore;
    Entry m_Entry;
};

std::string InWayName(const ::testing::TestParamInfo<InWayCase>& info) { return info.param.name; }

}  // namespace

TEST_P(ItemInTheWay, ReleaseRefusesAndTouchesNeither)
{
    // The release is refused with its own code, not by taking either side.
    EXPECT_EQ(ERR_ORIGIN_ITEM_IN_WAY, m_Data.ReleaseFromControl(0, m_Entry.Location, m_Entry.Key));
    ExpectNothingChanged();
}

// The sweep has no caller to answer: it leaves both alone and says so in the
// event log, naming the item, once per sweep.
TEST_P(ItemInTheWay, KeepControlledSweepLeavesBothAndReports)
{
    // The sweep takes nothing back (0), changes nothing, and makes one report that names the item.
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    ExpectNothingChanged();
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events.front().find(m_Item)) << "the report names the item";
}

INSTANTIATE_TEST_SUITE_P(Origins, ItemInTheWay, ::testing::ValuesIn(kInWay), InWayName);

// A stored copy of that name (here one left behind by an earlier entry) blocks
// the take-over: the lists, the store, the origin and the copy stay as they were.
TEST_F(OriginTest, SecondStartupFileOfTheSameNameIsRefusedAndNothingChanges)
{
    // A second folder of the test's own, so the earlier file does not share m_Folder with the
    // second one.
    const std::wstring other = testsupport::MakeTempDir(L"lumvik_takeover_other_");
    m_Cleanups.push_back([other] { testsupport::RemoveTree(other); });
    const Entry earlier = MakeStartupFile(LOCATION_USER_STARTUP, other, L"LumvikTwice.lnk", "earlier");
    // Moves the earlier file into the store without managing it, which leaves a stored copy of
    // that name.
    ASSERT_EQ(1, m_Data.RemoveFromOrigin(earlier));

    // A managed Run value keeps both lists and the store non-empty, so any change to them would
    // show.
    const Entry kept = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikKept", L"kept.exe");
    m_Data.AddInventoryEntry(kept);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, kept.Location, kept.Key, 0, 0, -1, 0, 0, 510));
    // It has the same name and the same Location, so its copy would go into the same SID
    // subfolder.
    const Entry second = MakeStartupFile(LOCATION_USER_STARTUP, m_Folder, L"LumvikTwice.lnk", "second");
    m_Data.AddInventoryEntry(second);
    const auto managedBefore = m_Data.GetManagedList();
    const auto inventoryBefore = m_Data.GetInventoryList();

    // The take-over is refused, and the origin, the earlier copy, the lists and the store all keep
    // their state.
    EXPECT_EQ(ERR_ALREADY_IN_STORE, m_Data.TakeUnderControl(0, second.Location, second.Key, 0, 0, -1, 0, 0, 510));
    EXPECT_EQ("file:second", OriginState(second));
    EXPECT_EQ("earlier", testsupport::ReadFileBytes(StoreSubfolder(SubfolderOf(earlier)) + L"\\" + earlier.Key));
    ASSERT_EQ(managedBefore.size(), m_Data.GetManagedList().size());
    ExpectSameEntry(managedBefore.front(), m_Data.GetManagedList().front());
    ASSERT_EQ(inventoryBefore.size(), m_Data.GetInventoryList().size());
    ExpectSameEntry(inventoryBefore.front(), m_Data.GetInventoryList().front());
    EXPECT_EQ(std::vector<std::wstring>{L"LumvikKept"}, StoredKeys());
}

namespace {

enum class ReadOnlyOp { ReleaseNothingInTheWay, ReleaseWithAFileBack, SweepWithAFileBack };

struct ReadOnlyCase {
    const char* name;
    ReadOnlyOp op;
};

// A path whose attributes cannot be read, such as a missing one, counts as not read-only.
bool IsReadOnly(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

class ReadOnlyStoredCopy : public OriginTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

}  // namespace

// A read-only Startup file under control: its stored copy is read-only too,
// and that must stop neither a release nor the sweep.
TEST_P(ReadOnlyStoredCopy, DoesNotStopTheService)
{
    const Entry e = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikReadOnly.lnk", "read only");
    const std::wstring item = std::wstring(e.OriginalLocation) + L"\\" + e.Key;
    const std::wstring stored = StoreSubfolder(SubfolderOf(e)) + L"\\" + e.Key;
    // This cleanup clears the read-only attribute. It runs before the earlier-queued deletions
    // because cleanups run in reverse order, and DeleteFileW fails on a read-only file.
    m_Cleanups.push_back([item, stored] {
        SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(stored.c_str(), FILE_ATTRIBUTE_NORMAL);
    });
    // The attribute is set before the take-over, so the stored copy is expected to carry it.
    ASSERT_TRUE(SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_READONLY));
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
    ASSERT_TRUE(IsReadOnly(stored));
    const ReadOnlyOp op = GetParam().op;
    // In the two "file back" cases, a new file with the entry's name is written into the Startup
    // folder.
    if (op != ReadOnlyOp::ReleaseNothingInTheWay) Reappear(e, "came back");

    if (op == ReadOnlyOp::SweepWithAFileBack) {
        // The sweep takes the new file back over the read-only copy: it reports 1, and the store
        // then holds the new bytes.
        EXPECT_EQ(1, m_Data.EnforceKeepControlled());
        EXPECT_EQ("absent", OriginState(e));
        EXPECT_EQ("file:came back", TreeState(stored));
        EXPECT_EQ(1, m_Data.GetManagedCount());
        return;
    }
    // A release succeeds either way and removes the read-only copy.
    EXPECT_EQ(0, m_Data.ReleaseFromControl(0, e.Location, e.Key));
    EXPECT_EQ("absent", TreeState(stored));
    EXPECT_TRUE(StoredKeys().empty());
    if (op == ReadOnlyOp::ReleaseNothingInTheWay) {
        // With nothing in the way, the original comes back with its bytes and its read-only
        // attribute.
        EXPECT_EQ("file:read only", OriginState(e));
        EXPECT_TRUE(IsReadOnly(item)) << "the file goes back as it came";
    } else {
        // A file that came back wins over the stored copy.
        EXPECT_EQ("file:came back", OriginState(e));
    }
    // No copy is left behind to block the next take-over of that name.
    m_Data.AddInventoryEntry(e);
    // The retake starts from a writable file; it only has to show that no leftover copy raises
    // ERR_ALREADY_IN_STORE.
    SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
}

INSTANTIATE_TEST_SUITE_P(Origins, ReadOnlyStoredCopy,
                         ::testing::Values(ReadOnlyCase{"ReleaseNothingInTheWay", ReadOnlyOp::ReleaseNothingInTheWay},
                                           ReadOnlyCase{"ReleaseWithAFileBack", ReadOnlyOp::ReleaseWithAFileBack},
                                           ReadOnlyCase{"SweepWithAFileBack", ReadOnlyOp::SweepWithAFileBack}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// What the sweep finds back in the Startup folder where a managed item was.
enum class Found { FolderWhereAFileIsStored, FileWhereAFolderIsStored, FileHeldOpen };

struct ReportCase {
    const char* name;
    Found found;
    // The report must contain this phrase, which tells what kind of item is in the way.
    const wchar_t* says;   // a phrase the report must hold
};

class SweepReport : public ReportingTest, public ::testing::WithParamInterface<ReportCase> {};

}  // namespace

// The report says what is in the way as it is, and comes once per item in a
// service run, not at every logon.
TEST_P(SweepReport, NamesWhatIsInTheWayOnce)
{
    const ReportCase& c = GetParam();
    const std::wstring item = m_Folder + L"\\LumvikReported";
    const std::wstring stored = StoreSubfolder(L"ALLUSERS") + L"\\LumvikReported";
    m_Cleanups.push_back([stored] { testsupport::RemoveTree(stored); });
    // Only the file-where-a-folder-is-stored case stores a folder; both other cases store a file.
    const bool storedFolder = c.found == Found::FileWhereAFolderIsStored;
    if (storedFolder) {
        ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
    } else {
        ASSERT_TRUE(testsupport::WriteFileBytes(item, "stored"));
    }
    Entry e = MakeEntry(LOCATION_COMMON_STARTUP, L"LumvikReported", L"", item);
    cl::CopyText(e.OriginalLocation, m_Folder);
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
    // The holder stays empty unless the case keeps the file open.
    cl::UniqueFile holder;
    if (c.found == Found::FolderWhereAFileIsStored) {
        ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
    } else {
        ASSERT_TRUE(testsupport::WriteFileBytes(item, "came back"));
    }
    if (c.found == Found::FileHeldOpen) {
        // Read sharing only, so any open for writing or deleting fails while the handle lives.
        holder.reset(CreateFileW(item.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
    }
    // The snapshots are taken after the blocking item is in place, so the sweeps are shown to
    // change nothing.
    const std::string storedBefore = TreeState(stored), itemBefore = TreeState(item);

    // Three sweeps stand for three logons. Each one takes nothing back, and only the first is
    // expected to report.
    for (int logon = 0; logon < 3; ++logon) EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    EXPECT_EQ(storedBefore, TreeState(stored));
    EXPECT_EQ(itemBefore, TreeState(item));
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events[0].find(item)) << "names the item";
    EXPECT_NE(std::wstring::npos, g_events[0].find(c.says));
    // Whatever the case, the report never contains this phrase.
    EXPECT_EQ(std::wstring::npos, g_events[0].find(L"not both files"));
}

using SweepReportAgain = ReportingTest;

// Once the item could be taken back, a problem that comes later is told again.
TEST_F(SweepReportAgain, AfterTheItemWasTakenBack)
{
    const std::wstring item = m_Folder + L"\\LumvikReportedAgain";
    const std::wstring stored = StoreSubfolder(L"ALLUSERS") + L"\\LumvikReportedAgain";
    m_Cleanups.push_back([stored] { testsupport::RemoveTree(stored); });
    ASSERT_TRUE(testsupport::WriteFileBytes(item, "stored"));
    Entry e = MakeEntry(LOCATION_COMMON_STARTUP, L"LumvikReportedAgain", L"", item);
    cl::CopyText(e.OriginalLocation, m_Folder);
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
    // Writes the file back and returns a handle that holds it open with read sharing only.
    const auto heldOpenBack = [&] {
        EXPECT_TRUE(testsupport::WriteFileBytes(item, "came back"));
        return cl::UniqueFile(
            CreateFileW(item.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    };

    cl::UniqueFile holder = heldOpenBack();
    ASSERT_TRUE(holder);
    // While the file is held open the sweep takes nothing and reports once.
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    holder.reset();
    // With the handle closed, the sweep moves the file back into the store.
    EXPECT_EQ(1, m_Data.EnforceKeepControlled());   // taken back into the store
    EXPECT_EQ("absent", TreeState(item));
    holder = heldOpenBack();
    ASSERT_TRUE(holder);
    // After the file was taken back, a new block counts as a new problem and is reported again,
    // which makes two events in all.
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    ASSERT_EQ(2u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events[1].find(item));
}

using SweepLongName = ReportingTest;

// A managed item whose copy would lie past the length the release can open
// (kept from a build that took such items over, its copy gone meanwhile):
// when it comes back, the sweep leaves it where it is and says why.
TEST_F(SweepLongName, LeavesAnItemItCouldNotBringBackAgain)
{
    const std::wstring store = StoreSubfolder(L"ALLUSERS");
    std::wstring name = L"LumvikLongSwept ";
    // The name is sized so that the store path plus the backslash and the name comes to MAX_PATH +
    // 8 characters. For example, a store path of 60 characters gives a 207-character name and a
    // total of 268.
    name.resize(MAX_PATH + 8 - store.size() - 1, L'n');
    const std::wstring item = m_Folder + L"\\" + name;
    const std::wstring stored = store + L"\\" + name;
    // The copy is deleted in case the sweep managed to write one.
    m_Cleanups.push_back([stored] { DeleteFileW(stored.c_str()); });
    ASSERT_TRUE(testsupport::WriteFileBytes(item, "came back"));
    Entry e = MakeEntry(LOCATION_COMMON_STARTUP, name, L"", item);
    cl::CopyText(e.OriginalLocation, m_Folder);
    e.LaunchOptions = LAUNCH_DEFAULT;
    // The entry is added as managed directly, with no take-over, so no stored copy exists.
    m_Data.AddManagedEntry(e, true);

    // The sweep takes nothing back, the item stays in the Startup folder, and no copy appears in
    // the store.
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    EXPECT_EQ("file:came back", TreeState(item));
    EXPECT_EQ("absent", TreeState(stored));
    ASSERT_EQ(1u, g_events.size());
    EXPECT_NE(std::wstring::npos, g_events[0].find(L"too long")) << "says why";
}

// One report case per blocking item, each with the phrase its report must contain.
INSTANTIATE_TEST_SUITE_P(
    Origins, SweepReport,
    ::testing::Values(ReportCase{"FolderWhereAFileIsStored", Found::FolderWhereAFileIsStored, L"is a folder"},
                      ReportCase{"FileWhereAFolderIsStored", Found::FileWhereAFolderIsStored, L"is a file"},
                      ReportCase{"FileHeldOpen", Found::FileHeldOpen, L"could not be opened"}),
    [](const auto& info) { return std::string(info.param.name); });
