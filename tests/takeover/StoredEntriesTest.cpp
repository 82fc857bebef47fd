// Stores as a take-over, a release or the saves of earlier builds leave them:
// the next service start reads each as it was written and acts on nothing
// that is no longer managed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseMap.h"
#include "OriginFixture.h"
#include "ScopedOverride.h"
#include "TestSupport.h"

namespace {


// The origins a scan lists, each with an empty Key where it can have one: a
// Run key's unnamed default value, a service whose display name is empty.
const LocationCase kScanned[] = {
    {"CommonStartupFile", LOCATION_COMMON_STARTUP},  {"UserStartupFile", LOCATION_USER_STARTUP},
    {"UserRun64Default", LOCATION_USER_RUN64},       {"UserRun32Default", LOCATION_USER_RUN32},
    {"MachineRun64Default", LOCATION_MACHINE_RUN64}, {"MachineRun32Default", LOCATION_MACHINE_RUN32},
    {"ServiceWithoutDisplayName", LOCATION_SERVICE},
};

class StoredEntry : public ReportingTest, public ::testing::WithParamInterface<LocationCase> {
protected:
    Entry Origin(const std::wstring& name)
    {
        const int32_t location = GetParam().location;
        if (location >= LOCATION_USER_RUN64 && location <= LOCATION_MACHINE_RUN32)
            return MakeRunValue(location, L"", L"C:\\Tools\\" + name + L".exe /min");
        Entry e = MakeOrigin(location, name);
        if (location == LOCATION_SERVICE) e.Key[0] = L'\0';
        return e;
    }

    // The origin, and for a Startup item the store subfolder, as they are now.
    std::string State(const Entry& e)
    {
        std::string state = OriginState(e);
        if (e.Location <= LOCATION_LOCALSERVICE_STARTUP) state.append("|").append(TreeState(StoreSubfolder(SubfolderOf(e))));
        return state;
    }
};

}  // namespace

// Taken over, then loaded by the next service start: the entry is whole and
// its release puts the origin back exactly.
TEST_P(StoredEntry, TakenOverIsReleasedAfterTheNextStart)
{
    const Entry e = Origin(L"LumvikStored");
    const std::string origin = OriginState(e);
    m_Data.AddInventoryEntry(e);
    ASSERT_EQ(1, m_Data.TakeUnderControl(0, e.Location, e.Key, 0, 0, -1, 0, 0, LAUNCH_DEFAULT));
    ASSERT_NE(origin, OriginState(e));

    AutoRunData restarted(true);
    ASSERT_EQ(1, restarted.LoadManagedList());
    EXPECT_TRUE(g_events.empty());
    Entry stored;
    ASSERT_TRUE(restarted.FindManagedEntryByIndex(0, stored));
    ExpectSameEntry(m_Data.GetManagedList().front(), stored);
    EXPECT_EQ(0, restarted.ReleaseFromControl(0, e.Location, e.Key));
    EXPECT_EQ(origin, OriginState(e));
    EXPECT_TRUE(StoredKeys().empty());
}

// Taken over and released by an earlier build, whose save of the empty list
// made no copy: "ID" names the missing copy, the other still holds the entry.
// The next start finds nothing managed and leaves the origin as it is.
TEST_P(StoredEntry, ReleasedByAnEarlierBuildStaysReleased)
{
    const Entry e = Origin(L"LumvikReleased");
    FirstDesignSave({e});
    FirstDesignSave({});
    const std::string before = State(e);

    EXPECT_EQ(0, m_Data.LoadManagedList());
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    EXPECT_EQ(before, State(e));
    EXPECT_TRUE(g_events.empty());
}

INSTANTIATE_TEST_SUITE_P(Store, StoredEntry, ::testing::ValuesIn(kScanned), CaseName);

using EarlierStore = OriginTest;

// A Startup folder and a Startup file whose take-over an earlier build
// refused (-9: a stored copy of that name), each left as the release or the
// refusal left it.
TEST_F(EarlierStore, StartupItemsLeftByAnEarlierBuildStayWhereTheyAre)
{
    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    const std::wstring folderItem = m_Folder + L"\\LumvikFolderItem";
    ASSERT_TRUE(CreateDirectoryW(folderItem.c_str(), nullptr));
    ASSERT_TRUE(testsupport::WriteFileBytes(folderItem + L"\\inside.txt", "inside"));
    Entry folder = MakeEntry(LOCATION_USER_STARTUP, L"LumvikFolderItem", CurrentUserSid(), folderItem);
    cl::CopyText(folder.WorkingDir, m_Folder);
    cl::CopyText(folder.OriginalLocation, m_Folder);
    m_Cleanups.push_back([stored = StoreSubfolder(SubfolderOf(folder)) + L"\\LumvikFolderItem"] {
        testsupport::RemoveTree(stored);
    });

    const std::wstring other = testsupport::MakeTempDir(L"lumvik_takeover_other_");
    m_Cleanups.push_back([other] { testsupport::RemoveTree(other); });
    const Entry earlier = MakeStartupFile(LOCATION_COMMON_STARTUP, other, L"LumvikRefused.lnk", "earlier");
    ASSERT_EQ(1, m_Data.RemoveFromOrigin(earlier));
    const Entry refused = MakeStartupFile(LOCATION_COMMON_STARTUP, m_Folder, L"LumvikRefused.lnk", "refused");

    FirstDesignSave({folder, refused});
    FirstDesignSave({});
    const std::string before = TreeState(m_Folder) + "|" + TreeState(StoreSubfolder(L"ALLUSERS")) + "|" +
                               TreeState(StoreSubfolder(SubfolderOf(folder)));

    EXPECT_EQ(0, m_Data.LoadManagedList());
    EXPECT_EQ(0, m_Data.EnforceKeepControlled());
    EXPECT_EQ(before, TreeState(m_Folder) + "|" + TreeState(StoreSubfolder(L"ALLUSERS")) + "|" +
                          TreeState(StoreSubfolder(SubfolderOf(folder))));
    EXPECT_TRUE(g_events.empty());
}

// A list that shrank by more than 200 entries between two saves of the
// store's first design leaves its old sections past a run of 200 erased
// numbers: they are no entries, and their origins, given back meanwhile, stay.
TEST_F(EarlierStore, SectionsPastTheErasedRunAreNoEntries)
{
    g_events.clear();
    cl::ScopedOverride<AutoRunData::EventReportFn> report{AutoRunData::ReportEvent, RecordEvent};
    const Entry kept = MakeRunValue(LOCATION_MACHINE_RUN64, L"LumvikKeptEntry", L"kept.exe");
    const Entry old1 = MakeRunValue(LOCATION_MACHINE_RUN32, L"LumvikOldEntry1", L"old1.exe");
    const Entry old2 = MakeRunValue(LOCATION_USER_RUN64, L"LumvikOldEntry2", L"old2.exe");
    std::vector<Entry> longer;
    for (int i = 0; i < 201; ++i) longer.push_back(MakeEntry(LOCATION_MACHINE_RUN64, L"LumvikGone" + std::to_wstring(i)));
    longer.push_back(old1);
    longer.push_back(old2);
    FirstDesignSave(longer);   // into copy 1
    FirstDesignSave({kept});   // into copy 0
    FirstDesignSave({kept});   // into copy 1: section 0, then 1 to 200 erased
    const std::string origins = OriginState(old1) + "|" + OriginState(old2);

    ASSERT_EQ(1, m_Data.LoadManagedList());
    EXPECT_EQ(1, m_Data.EnforceKeepControlled());   // the kept entry's value goes
    EXPECT_EQ("absent", OriginState(kept));
    EXPECT_EQ(origins, OriginState(old1) + "|" + OriginState(old2));
    EXPECT_TRUE(g_events.empty());
    m_Data.RenumberManaged(true);
    EXPECT_EQ(std::vector<std::wstring>{L"LumvikKeptEntry"}, StoredKeys());
}
