// The service's scan over origins the tests create in the prefix: Run values
// of every type and size, Startup folders with shortcuts, other users' hives
// loaded from ProfileList, and auto-start services.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "AutoRunData.h"
#include "CaseMap.h"
#include "InventoryFixture.h"
#include "Lock.h"
#include "TestSupport.h"
#include "Unique.h"
#include "Vendor.h"

namespace {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;
using EntryList = AutoRunData::EntryList;

// Used both as the path under HKLM or a user hive and as the OriginalLocation the scan is expected
// to record, either alone for machine values or prefixed with the SID and a backslash for user
// values.
const wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRun32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash, so kProfileList + sid names a profile's subkey with no separator added.
const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

// The probe build whose signature the tests expect to yield the vendor "Lumvik Test Signer".
std::wstring SignedProgram() { return testsupport::BinDir() + L"\\lumvik_vendor_signed.exe"; }

// Returns the first entry in list order whose location, key and user id all match exactly
// (case-sensitive), or nullptr. The default empty userId matches only entries whose UserID is
// empty.
const Entry* Find(const EntryList& list, int32_t location, const std::wstring& key, const std::wstring& userId = L"")
{
    for (const Entry& e : list)
        if (e.Location == location && key == e.Key && userId == e.UserID) return &e;
    return nullptr;
}

// The launch settings every entry is expected to carry when it has just been read: no CPU, IO or
// delay limits, -1 for the time after logon, and the default launch options.
void ExpectFresh(const Entry& e)
{
    EXPECT_EQ(e.LowCPU, 0);
    EXPECT_EQ(e.LowIO, 0);
    EXPECT_EQ(e.PreDelayMS, 0);
    EXPECT_EQ(e.PostDelayMS, 0);
    EXPECT_EQ(e.MaxTimeAfterLogonMS, -1);
    EXPECT_EQ(e.LaunchOptions, LAUNCH_DEFAULT);
}

TEST(ReadRunKeyValues, ListsStringValuesThatFitAndSkipsTheRest)
{
    const std::wstring path = L"Software\\LumvikScanTest\\Run";
    // Removes whatever an earlier run left behind, so the key holds only the values written below.
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\LumvikScanTest");
    {
        // Scoped, so the destructor removes these values and the keys it created before the final
        // DeleteKeyTree.
        ScratchValues values;
        const DWORD number = 7;
        // Registry value names may have up to 255 characters. The expected map lists fitName (255)
        // but not longName (256), so the longer name is skipped.
        const std::wstring longName(256, L'n'), fitName(255, L'f');
        values.SetText(HKEY_CURRENT_USER, path, L"", L"C:\\default.exe");
        values.SetText(HKEY_CURRENT_USER, path, L"Signed", L"\"" + SignedProgram() + L"\" /x");
        values.SetText(HKEY_CURRENT_USER, path, L"Expand", L"%SystemRoot%\\x.exe", REG_EXPAND_SZ);
        values.Set(HKEY_CURRENT_USER, path, L"Dword", REG_DWORD, &number, sizeof number);
        // Ten bytes are "a", "b" and the literal's own terminator. It is absent from the expected
        // map, as is the DWORD: only REG_SZ and REG_EXPAND_SZ are listed.
        values.Set(HKEY_CURRENT_USER, path, L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
        // 1023 characters plus the terminator make exactly 2048 bytes and are kept. Over2048 is
        // 1024 characters plus the terminator, 2050 bytes, and is left out.
        values.SetText(HKEY_CURRENT_USER, path, L"Fills2048", std::wstring(1023, L'x'));
        values.SetText(HKEY_CURRENT_USER, path, L"Over2048", std::wstring(1024, L'y'));
        // 2048 bytes of 'z' with no terminator inside them. The expected map leaves this value
        // out.
        values.Set(HKEY_CURRENT_USER, path, L"Unterminated", REG_SZ, std::wstring(1024, L'z').c_str(), 2048);
        // Shows that the enumeration goes on past values it leaves out.
        values.SetText(HKEY_CURRENT_USER, path, L"AfterOver", L"C:\\after.exe");
        values.SetText(HKEY_CURRENT_USER, path, longName, L"C:\\longname.exe");
        values.SetText(HKEY_CURRENT_USER, path, fitName, L"C:\\fitname.exe");

        cl::UniqueKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, key.put()), ERROR_SUCCESS);
        AutoRunData data(true);
        // Seeds the list with one default entry, so the check below shows the call appends. The
        // loop starts after it with std::next.
        EntryList list{Entry()};   // appends after what is there
        EXPECT_EQ(data.ReadRunKeyValues(list, key.get(), LOCATION_USER_RUN64, L"S-1-5-21-9", L"orig", L"param"), 0);

        std::map<std::wstring, std::wstring> found;
        for (auto it = std::next(list.begin()); it != list.end(); ++it) {
            found[it->Key] = it->Command;
            // Entries from this worker are not numbered. Only the full scan's list carries indexes
            // from 0 (see ListIsSortedRenumberedAndStableAcrossScans).
            EXPECT_EQ(it->Index, -1);
            EXPECT_EQ(it->Location, LOCATION_USER_RUN64);
            EXPECT_STREQ(it->UserID, L"S-1-5-21-9");
            EXPECT_STREQ(it->OriginalLocation, L"orig");
            EXPECT_STREQ(it->OriginalParam, L"param");
            // A Run value keeps its whole command line, arguments such as "/x" included, in
            // Command. Arguments and WorkingDir stay empty.
            EXPECT_STREQ(it->WorkingDir, L"");
            EXPECT_STREQ(it->Arguments, L"");
            ExpectFresh(*it);
        }
        const std::map<std::wstring, std::wstring> expected{
            {L"", L"C:\\default.exe"},
            {L"Signed", L"\"" + SignedProgram() + L"\" /x"},
            {L"Expand", L"%SystemRoot%\\x.exe"},
            {L"Fills2048", std::wstring(1023, L'x')},
            {L"AfterOver", L"C:\\after.exe"},
            {fitName, L"C:\\fitname.exe"},
        };
        EXPECT_EQ(found, expected);
        const Entry* signedEntry = Find(list, LOCATION_USER_RUN64, L"Signed", L"S-1-5-21-9");
        ASSERT_NE(signedEntry, nullptr);
        // The vendor is read through the quoted program path even though arguments follow it.
        EXPECT_STREQ(signedEntry->Vendor, L"Lumvik Test Signer");
    }
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\LumvikScanTest");
}

// The scan's workers take the inventory lock that a scan holds throughout:
// a caller's list is never filled beside a scan under way, whose vendor
// lookups would go on writing into it after the call had returned.
TEST(ScanWorkers, WaitForAScanUnderWay)
{
    const std::wstring dir = testsupport::MakeTempDir(L"lvlocked");
    Touch(dir + L"\\plain.txt");
    cl::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_QUERY_VALUE, key.put()), ERROR_SUCCESS);
    AutoRunData data(true);
    EntryList list;
    const struct {
        const char* name;
        std::function<void()> work;
    } workers[] = {
        {"ReadStartupFolder", [&] { data.ReadStartupFolder(list, dir, LOCATION_USER_STARTUP, L"", dir, L""); }},
        {"ReadRunKeyValues", [&] { data.ReadRunKeyValues(list, key.get(), LOCATION_USER_RUN64, L"", L"", L""); }},
        {"LoadUserProfiles", [&] { data.LoadUserProfiles(); }},
    };
    for (const auto& w : workers) {
        // Atomic because the worker thread writes it while this thread reads it.
        std::atomic<bool> done{false};
        std::thread worker;
        {
            // Holds the lock a scan holds throughout. A worker started inside this scope must
            // block until the scope ends.
            Lock scan(data.InventoryLock());
            worker = std::thread([&] {
                w.work();
                done = true;
            });
            // Gives the worker 300 ms. A worker that did not take the lock would normally have
            // finished and set done by then.
            Sleep(300);
            EXPECT_FALSE(done) << w.name;
        }
        // Joined only after the scope has released the lock. Joining inside it would wait forever
        // on the blocked worker.
        worker.join();
        EXPECT_TRUE(done) << w.name;
    }
    testsupport::RemoveTree(dir);
}

TEST(ReadStartupFolder, ResolvesShortcutsAndListsOtherEntriesAsPaths)
{
    const std::wstring dir = testsupport::MakeTempDir(L"lvstartup");
    // A folder whose name contains ".lnk". It is expected to be listed as a plain path, and its
    // shortcut only shows up when the folder itself is read.
    const std::wstring lnkDir = dir + L"\\in.lnk.d";
    CreateDirectoryW(lnkDir.c_str(), nullptr);
    // An upper-case extension is expected to be resolved all the same: target, arguments, working
    // directory and vendor.
    ASSERT_TRUE(MakeShortcut(dir + L"\\App.LNK", SignedProgram(), L"-a \"b c\"", L"C:\\work", L"d"));
    ASSERT_TRUE(MakeShortcut(lnkDir + L"\\inner.lnk", SignedProgram(), L"-i", L"C:\\work", L"d"));
    Touch(dir + L"\\plain.txt");
    // Ends in ".txt", so it is listed as a plain path despite ".lnk" in the name.
    Touch(dir + L"\\note.lnk.txt");
    // Missing from the expected table, and the size check makes sure it is skipped rather than
    // listed.
    Touch(dir + L"\\desktop.ini");
    // Has a .lnk name but content that is not a shortcut. It is expected with empty command,
    // arguments, working directory and vendor.
    testsupport::WriteFileBytes(dir + L"\\broken.lnk", "not a shortcut");

    AutoRunData data(true);
    EntryList list;
    EXPECT_EQ(data.ReadStartupFolder(list, dir, LOCATION_USER_STARTUP, L"S-1", L"orig", L""), 0);
    // Here the shortcut is expected to be listed by its own path, unresolved, with no vendor and
    // the folder as working directory.
    EXPECT_EQ(data.ReadStartupFolder(list, lnkDir, LOCATION_COMMON_STARTUP, L"", lnkDir, L""), 0);
    // A folder that does not exist still returns 0 and adds nothing.
    EXPECT_EQ(data.ReadStartupFolder(list, dir + L"\\missing", LOCATION_COMMON_STARTUP, L"", L"", L""), 0);

    struct Expected { int32_t location; const wchar_t* key; std::wstring command, arguments, workingDir, vendor; };
    const Expected expected[] = {
        {LOCATION_USER_STARTUP, L"App.LNK", SignedProgram(), L"-a \"b c\"", L"C:\\work", L"Lumvik Test Signer"},
        {LOCATION_USER_STARTUP, L"plain.txt", dir + L"\\plain.txt", L"", dir, L""},
        {LOCATION_USER_STARTUP, L"note.lnk.txt", dir + L"\\note.lnk.txt", L"", dir, L""},
        {LOCATION_USER_STARTUP, L"in.lnk.d", dir + L"\\in.lnk.d", L"", dir, L""},
        {LOCATION_USER_STARTUP, L"broken.lnk", L"", L"", L"", L""},
        {LOCATION_COMMON_STARTUP, L"inner.lnk", lnkDir + L"\\inner.lnk", L"", lnkDir, L""},
    };
    // Six entries from the two folders: desktop.ini is the only one left out.
    EXPECT_EQ(list.size(), std::size(expected));
    for (const Expected& x : expected) {
        // Only the LOCATION_USER_STARTUP call passed a user id ("S-1"). The common-folder entries
        // carry an empty one.
        const Entry* e = Find(list, x.location, x.key, x.location == LOCATION_USER_STARTUP ? L"S-1" : L"");
        ASSERT_NE(e, nullptr) << std::string(x.key, x.key + wcslen(x.key));
        // Compared in upper case, because the resolved paths may differ from the expected ones in
        // letter case only.
        EXPECT_EQ(cl::UpperCase(e->Command), cl::UpperCase(x.command));
        EXPECT_STREQ(e->Arguments, x.arguments.c_str());
        EXPECT_EQ(cl::UpperCase(e->WorkingDir), cl::UpperCase(x.workingDir));
        EXPECT_STREQ(e->Vendor, x.vendor.c_str());
        ExpectFresh(*e);
    }
    testsupport::RemoveTree(dir);
}

// A user of the machine who is not logged on: a profile folder with a hive
// file and a Startup folder, and a ProfileList entry naming the folder.
struct FixtureUser {
    std::wstring sid;
    std::wstring profileDir;
};

void SetPrivilege(const wchar_t* name, bool enable)
{
    cl::UniqueHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put());
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

// Writes a hive file from values set under a scratch key of the current user.
void SaveHive(const std::wstring& file, const std::map<std::wstring, std::map<std::wstring, std::wstring>>& keys)
{
    // Builds the tree under a scratch key of the current user and saves it with RegSaveKeyW. This
    // needs SE_BACKUP_NAME enabled, which SetUpTestSuite does before calling it.
    const std::wstring source = L"Software\\LumvikHiveSource";
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, source);
    for (const auto& [path, values] : keys) {
        cl::UniqueKey key;
        RegCreateKeyExW(HKEY_CURRENT_USER, (source + L"\\" + path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr);
        // Every value is stored as REG_EXPAND_SZ, Run commands included.
        for (const auto& [name, text] : values)
            RegSetValueExW(key.get(), name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    cl::UniqueKey root;
    RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_READ, root.put());
    // RegSaveKeyW fails if the file already exists.
    DeleteFileW(file.c_str());
    RegSaveKeyW(root.get(), file.c_str(), nullptr);
    // Closes the key before its tree is deleted.
    root.reset();
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, source);
}

// One fixture for the whole suite: SetUpTestSuite builds users, values, files and services and
// runs two scans. Each TEST_F only inspects first, second and hiveOrder.
class ScanTest : public ::testing::Test {
protected:
    static constexpr wchar_t kUserA[] = L"S-1-5-21-500-600-700-1001";   // User Shell Folders with %USERPROFILE%
    static constexpr wchar_t kUserB[] = L"S-1-5-21-500-600-700-1002";   // only Shell Folders
    static constexpr wchar_t kUserC[] = L"S-1-5-21-500-600-700-1003";   // User Shell Folders without Startup
    // S-1-5-18 and the _Classes name are loaded with a copy of user A's hive, so they hold a Run
    // value the scan must not report.
    static constexpr wchar_t kSystemHive[] = L"S-1-5-18";
    static constexpr wchar_t kClassesHive[] = L"S-1-5-21-500-600-700-1001_Classes";
    static constexpr wchar_t kAutoService[] = L"LumvikScanAuto";
    static constexpr wchar_t kDemandService[] = L"LumvikScanDemand";
    static constexpr wchar_t kLongService[] = L"LumvikScanLong";
    static constexpr wchar_t kOwnService[] = L"zelvanLUMVIK";   // our own name, spelt otherwise

    static inline std::wstring root;
    // Heap-allocated so that TearDownTestSuite can choose when its destructor removes the values:
    // after the hives are unloaded.
    static inline ScratchValues* values;
    static inline std::vector<std::wstring> files;
    static inline bool ownServiceCreated;
    // The lists from two scans in a row by one AutoRunData, compared for stability.
    static inline EntryList first, second;
    static inline std::vector<std::wstring> hiveOrder;   // user SIDs as HKEY_USERS lists them

    // Path of a shell folder for the current user. It stays empty if the lookup fails, because the
    // buffer starts zeroed.
    static std::wstring ShellFolder(int csidl)
    {
        wchar_t path[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
        return path;
    }

    static void AddUser(const std::wstring& sid, const std::wstring& startupValue, const wchar_t* foldersKey,
                        const std::wstring& startupFile, const std::wstring& extraRunKey)
    {
        // Each user gets the folder root\sid, a Startup subfolder holding one named file, an
        // NTUSER.DAT hive and a ProfileList entry pointing at the folder.
        const std::wstring profile = root + L"\\" + sid;
        CreateDirectoryW(profile.c_str(), nullptr);
        CreateDirectoryW((profile + L"\\Startup").c_str(), nullptr);
        Touch(profile + L"\\Startup\\" + startupFile);
        const std::wstring explorer = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
        // Every user hive has a Run value under the same name "LumvikScan Dup" with a command
        // unique to the SID. SameValueOfTwoUsersKeepsHiveOrder relies on this.
        std::map<std::wstring, std::map<std::wstring, std::wstring>> keys{
            {kRun, {{L"LumvikScan Dup", L"C:\\" + sid + L".exe"}}},
            {explorer + foldersKey, {{L"Personal", L"%USERPROFILE%\\Documents"}}},
        };
        // An empty startupValue leaves the folders key with only Personal. This is how user C is
        // made.
        if (!startupValue.empty()) keys[explorer + foldersKey][L"StartUp"] = startupValue;
        if (!extraRunKey.empty()) keys[kRun32][extraRunKey] = L"C:\\b32.exe";
        // User C also gets a Shell Folders StartUp naming its real folder. The tests expect c.txt
        // absent, so this fallback is not taken while User Shell Folders exists.
        if (sid == kUserC) keys[explorer + L"Shell Folders"][L"StartUp"] = profile + L"\\Startup";
        SaveHive(profile + L"\\NTUSER.DAT", keys);
        // Written in the 64-bit view under ProfileList, where the scan is expected to find the
        // profile folder.
        values->SetText(HKEY_LOCAL_MACHINE, kProfileList + sid, L"ProfileImagePath", profile, REG_EXPAND_SZ,
                        KEY_WOW64_64KEY);
    }

    static void AddService(SC_HANDLE manager, const wchar_t* name, const std::wstring& display, DWORD start)
    {
        // Quoted path plus "-service". The auto-start test expects this string verbatim as the
        // entry's Command.
        const std::wstring binary = L"\"" + SignedProgram() + L"\" -service";
        cl::UniqueScHandle s(CreateServiceW(manager, name, display.c_str(), SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_IGNORE, binary.c_str(),
                                            nullptr, nullptr, nullptr, nullptr, nullptr));
        // Compares pointers, so only a call passing kOwnService itself counts. Creation of that
        // service is not required to succeed: the flag only decides whether teardown deletes it.
        if (name == kOwnService) ownServiceCreated = static_cast<bool>(s);
        else EXPECT_TRUE(s) << GetLastError() << " " << std::string(name, name + wcslen(name));
    }

    static void SetUpTestSuite()
    {
        root = testsupport::MakeTempDir(L"lvprofiles");
        values = new ScratchValues;
        // Needed by RegSaveKeyW in SaveHive.
        SetPrivilege(SE_BACKUP_NAME, true);   // for saving the fixture hives
        AddUser(kUserA, L"%USERPROFILE%\\Startup", L"User Shell Folders", L"a.txt", L"");
        AddUser(kUserB, root + L"\\" + kUserB + L"\\Startup", L"Shell Folders", L"b.txt", L"LumvikScan B32");
        AddUser(kUserC, L"", L"User Shell Folders", L"c.txt", L"");
        // Hives that are no user's: the same content under names the scan skips.
        SetPrivilege(SE_RESTORE_NAME, true);
        for (const wchar_t* name : {kSystemHive, kClassesHive}) {
            const std::wstring copy = root + L"\\" + name + L".dat";
            CopyFileW((root + L"\\" + kUserA + L"\\NTUSER.DAT").c_str(), copy.c_str(), FALSE);
            EXPECT_EQ(RegLoadKeyW(HKEY_USERS, name, copy.c_str()), ERROR_SUCCESS);
        }
        // The scan has to enable what loading the users' hives needs itself.
        SetPrivilege(SE_BACKUP_NAME, false);
        SetPrivilege(SE_RESTORE_NAME, false);

        const std::wstring own = CurrentUserSid();
        values->SetText(HKEY_LOCAL_MACHINE, kRun, L"LumvikScan Machine64", L"C:\\m64.exe", REG_SZ, KEY_WOW64_64KEY);
        values->SetText(HKEY_LOCAL_MACHINE, kRun32, L"LumvikScan Machine32", L"C:\\m32.exe");
        values->SetText(HKEY_USERS, own + L"\\" + kRun, L"LumvikScan Dup", L"C:\\own.exe", REG_SZ, KEY_WOW64_64KEY);
        values->SetText(HKEY_USERS, own + L"\\" + kRun32, L"LumvikScan Own32", L"C:\\own32.exe");

        files = {ShellFolder(CSIDL_COMMON_STARTUP) + L"\\LumvikScan Common.txt",
                 ShellFolder(CSIDL_STARTUP) + L"\\LumvikScan Own.lnk"};
        Touch(files[0]);
        MakeShortcut(files[1], SignedProgram(), L"-own", L"C:\\", L"");

        cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        AddService(manager.get(), kAutoService, L"LumvikScan Auto Service", SERVICE_AUTO_START);
        AddService(manager.get(), kDemandService, L"LumvikScan Demand Service", SERVICE_DEMAND_START);
        // A 256-character display name. ListsAutoStartServicesButNotOwnOrDemandStart expects this
        // service absent.
        AddService(manager.get(), kLongService, std::wstring(256, L'L'), SERVICE_AUTO_START);
        AddService(manager.get(), kOwnService, L"LumvikScan Own Service", SERVICE_AUTO_START);

        // Both scans run once here, after every origin exists.
        AutoRunData data(true);
        EXPECT_EQ(data.ScanInventory(), 0);
        first = data.GetInventoryList();
        EXPECT_EQ(data.ScanInventory(), 0);
        second = data.GetInventoryList();

        // Taken after the scans, whose loaded user hives TearDownTestSuite unloads. It records the
        // order HKEY_USERS enumerates its subkeys in.
        cl::UniqueKey users;
        RegOpenKeyExW(HKEY_USERS, L"", 0, KEY_READ, users.put());
        wchar_t name[256];
        for (DWORD i = 0, n = 256; RegEnumKeyExW(users.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) ==
                                   ERROR_SUCCESS;
             ++i, n = 256)
            hiveOrder.push_back(name);
    }

    static void TearDownTestSuite()
    {
        cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        // These three must exist and be deleted. Failures are reported with the error code and the
        // name.
        for (const wchar_t* name : {kAutoService, kDemandService, kLongService}) {
            cl::UniqueScHandle s(OpenServiceW(manager.get(), name, DELETE));
            EXPECT_TRUE(s) << GetLastError() << " " << std::string(name, name + wcslen(name));
            EXPECT_TRUE(DeleteService(s.get())) << GetLastError();
        }
        if (ownServiceCreated) {
            cl::UniqueScHandle s(OpenServiceW(manager.get(), kOwnService, DELETE));
            if (s) DeleteService(s.get());
        }
        for (const std::wstring& f : files) DeleteFileW(f.c_str());
        // RegUnLoadKeyW needs the restore privilege. It unloads the three users' hives and the two
        // copies.
        SetPrivilege(SE_RESTORE_NAME, true);
        for (const wchar_t* sid : {kUserA, kUserB, kUserC, kSystemHive, kClassesHive}) RegUnLoadKeyW(HKEY_USERS, sid);
        // The destructor removes the ProfileList entries and the Run values. The tree goes last,
        // after the hives are unloaded.
        delete values;
        testsupport::RemoveTree(root);
    }
};

TEST_F(ScanTest, FindsRunValuesOfMachineAndEveryUserHive)
{
    const std::wstring own = CurrentUserSid();
    struct Expected { int32_t location; const wchar_t* key; std::wstring userId, command, originalLocation; };
    // Machine values carry an empty user id and the bare key path. User values carry the SID and
    // "SID\key", including values in the Wow6432Node branch of a loaded hive such as B's.
    const Expected expected[] = {
        {LOCATION_MACHINE_RUN64, L"LumvikScan Machine64", L"", L"C:\\m64.exe", kRun},
        {LOCATION_MACHINE_RUN32, L"LumvikScan Machine32", L"", L"C:\\m32.exe", kRun32},
        {LOCATION_USER_RUN64, L"LumvikScan Dup", own, L"C:\\own.exe", own + L"\\" + kRun},
        {LOCATION_USER_RUN32, L"LumvikScan Own32", own, L"C:\\own32.exe", own + L"\\" + kRun32},
        {LOCATION_USER_RUN64, L"LumvikScan Dup", kUserA, L"C:\\" + std::wstring(kUserA) + L".exe",
         kUserA + std::wstring(L"\\") + kRun},
        {LOCATION_USER_RUN32, L"LumvikScan B32", kUserB, L"C:\\b32.exe", kUserB + std::wstring(L"\\") + kRun32},
    };
    for (const Expected& x : expected) {
        const Entry* e = Find(first, x.location, x.key, x.userId);
        ASSERT_NE(e, nullptr) << x.location << " " << std::string(x.userId.begin(), x.userId.end());
        EXPECT_EQ(e->Command, x.command);
        EXPECT_EQ(e->OriginalLocation, x.originalLocation);
        EXPECT_STREQ(e->OriginalParam, L"");
    }
    // The S-1-5-18 and _Classes hives hold A's Run value, yet no entry may carry their names.
    for (const Entry& e : first) {
        EXPECT_STRNE(e.UserID, kSystemHive);
        EXPECT_STRNE(e.UserID, kClassesHive);
    }
}

TEST_F(ScanTest, SameValueOfTwoUsersKeepsHiveOrder)
{
    std::vector<std::wstring> dupUsers;
    // Gathered in list order. The list is sorted by location and key, so equal keys must keep the
    // order in which the hives were read.
    for (const Entry& e : first)
        if (e.Location == LOCATION_USER_RUN64 && std::wstring(e.Key) == L"LumvikScan Dup") dupUsers.push_back(e.UserID);
    std::vector<std::wstring> expected;
    for (const std::wstring& sid : hiveOrder)
        if (sid == CurrentUserSid() || sid == kUserA || sid == kUserB || sid == kUserC) expected.push_back(sid);
    EXPECT_EQ(dupUsers, expected);
}

TEST_F(ScanTest, FindsCommonAndUsersStartupFolders)
{
    const std::wstring own = CurrentUserSid();
    const std::wstring common = ShellFolder(CSIDL_COMMON_STARTUP);
    const std::wstring ownStartup = ShellFolder(CSIDL_STARTUP);
    const std::wstring startupA = root + L"\\" + kUserA + L"\\Startup";
    const std::wstring startupB = root + L"\\" + kUserB + L"\\Startup";

    const Entry* e = Find(first, LOCATION_COMMON_STARTUP, L"LumvikScan Common.txt");
    ASSERT_NE(e, nullptr);
    // A common Startup entry records its folder as OriginalLocation and its full path as Command.
    EXPECT_EQ(cl::UpperCase(e->OriginalLocation), cl::UpperCase(common));
    EXPECT_EQ(cl::UpperCase(e->Command), cl::UpperCase(common + L"\\LumvikScan Common.txt"));

    // The current user's shortcut is resolved: Command is the target, with its arguments, working
    // directory and vendor.
    e = Find(first, LOCATION_USER_STARTUP, L"LumvikScan Own.lnk", own);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cl::UpperCase(e->Command), cl::UpperCase(SignedProgram()));
    EXPECT_STREQ(e->Arguments, L"-own");
    EXPECT_STREQ(e->WorkingDir, L"C:\\");
    EXPECT_STREQ(e->Vendor, L"Lumvik Test Signer");
    EXPECT_EQ(cl::UpperCase(e->OriginalLocation), cl::UpperCase(ownStartup));

    // %USERPROFILE% of another user is that user's profile folder.
    e = Find(first, LOCATION_USER_STARTUP, L"a.txt", kUserA);
    ASSERT_NE(e, nullptr);
    // Expected as root\SID\Startup, so the variable expands to user A's profile folder rather than
    // the current user's.
    EXPECT_EQ(cl::UpperCase(e->OriginalLocation), cl::UpperCase(startupA));
    EXPECT_EQ(cl::UpperCase(e->WorkingDir), cl::UpperCase(startupA));
    // Shell Folders when there is no User Shell Folders key, but not when
    // that key lacks the value.
    EXPECT_NE(Find(first, LOCATION_USER_STARTUP, L"b.txt", kUserB), nullptr);
    // User C has a User Shell Folders key without StartUp, so no folder of C's is read.
    for (const Entry& x : first) EXPECT_STRNE(x.Key, L"c.txt");
}

TEST_F(ScanTest, ListsAutoStartServicesButNotOwnOrDemandStart)
{
    // Key is the display name and UserID the service account; CreateServiceW with no account gives
    // LocalSystem. Arguments holds the service name.
    const Entry* e = Find(first, LOCATION_SERVICE, L"LumvikScan Auto Service", L"LocalSystem");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Command, L"\"" + SignedProgram() + L"\" -service");
    EXPECT_STREQ(e->Arguments, kAutoService);
    EXPECT_STREQ(e->WorkingDir, L"");
    EXPECT_STREQ(e->Vendor, L"Lumvik Test Signer");
    EXPECT_STREQ(e->OriginalLocation, L"");
    for (const Entry& x : first) {
        if (x.Location != LOCATION_SERVICE) continue;
        // Demand-start services are not listed.
        EXPECT_FALSE(cl::SameTextNoCase(x.Arguments, kDemandService));
        // Compared without case, so the service named like this program in different case is left
        // out too.
        EXPECT_FALSE(cl::SameTextNoCase(x.Arguments, L"ZelvanLumvik"));
        // A display name too long for its field leaves the service out.
        EXPECT_FALSE(cl::SameTextNoCase(x.Arguments, kLongService));
    }
}

TEST_F(ScanTest, ListIsSortedRenumberedAndStableAcrossScans)
{
    // Indexes must run 0, 1, 2… in list order.
    int32_t index = 0;
    const Entry* previous = nullptr;
    for (const Entry& e : first) {
        EXPECT_EQ(e.Index, index++);
        // Within one location keys ascend ignoring case. Between neighbours the location strictly
        // increases, so each location forms one contiguous run.
        if (previous && previous->Location == e.Location) {
            EXPECT_LE(cl::LowerCase(previous->Key), cl::LowerCase(e.Key));
        } else if (previous) {
            EXPECT_LT(previous->Location, e.Location);
        }
        ExpectFresh(e);
        // Looked up in parallel, yet each vendor is the one of its own command.
        EXPECT_EQ(std::wstring(e.Vendor), GetVendor(e.Command).substr(0, 255)) << std::string(e.Key, e.Key + wcslen(e.Key));
        previous = &e;
    }
    // The second scan must give the same entries in the same order.
    ASSERT_EQ(first.size(), second.size());
    for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b) {
        EXPECT_EQ(a->Location, b->Location);
        EXPECT_STREQ(a->Key, b->Key);
        EXPECT_STREQ(a->UserID, b->UserID);
        EXPECT_STREQ(a->Command, b->Command);
        EXPECT_STREQ(a->Vendor, b->Vendor);
    }
}

}  // namespace
