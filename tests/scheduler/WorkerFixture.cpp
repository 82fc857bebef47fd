/*
 * Implements the Worker fixture: a settable tick count, and seams that route the Worker's clock,
 * disk meter and process creation into the test. It also supplies this process's own account,
 * builders for entries, and a writer into the registry store. WorkerTest::SetUp resets g_now,
 * g_started and g_starterResult before each test. It adds a .exe class key only when that key is
 * missing, and TearDown deletes it again.
 */
#include "WorkerFixture.h"

#include <sddl.h>

#include "CaseMap.h"
#include "Unique.h"

namespace schedtest {

// Returned by FakeTick; SetUp sets it to 1000000.
DWORD g_now = 0;

namespace {

DWORD WINAPI FakeTick() { return g_now; }
int32_t NoDiskValue() { return -1; }

}  // namespace

SchedulerSeams TestSeams()
{
    SchedulerSeams seams;
    seams.Meters.TickCount = &FakeTick;
    seams.Meters.DiskQuery = &NoDiskValue;
    seams.ProcessStarter = &RecordingStarter;
    return seams;
}

SchedulerSeams RealClockSeams()
{
    SchedulerSeams seams = TestSeams();
    seams.Meters.TickCount = &GetTickCount;
    return seams;
}

const Account& OwnAccount()
{
    // Computed once, on first call, from this process's own token, and then shared by every test.
    static const Account account = [] {
        Account a;
        cl::UniqueHandle token;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
        BYTE buffer[256] = {};
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size);
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        wchar_t user[256] = {}, domain[256] = {};
        DWORD userSize = 256, domainSize = 256;
        SID_NAME_USE use;
        LookupAccountSidW(nullptr, sid, user, &userSize, domain, &domainSize, &use);
        LPWSTR text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        a.domain = domain;
        a.user = user;
        a.sid = cl::UpperCase(text ? text : L"");
        LocalFree(text);
        return a;
    }();
    return account;
}

Entry UserEntry(const std::wstring& command, int32_t location)
{
    // Only LOCATION_USER_RUN64 gets this account's SID as its user id; the key and the command are
    // the same text.
    Entry e = MakeEntry(location, command, location == LOCATION_USER_RUN64 ? OwnAccount().sid : L"", command);
    // The Run key a scan would have found it in: a stored entry without its
    // origin is damaged and never started.
    const std::wstring run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Locations up to LOCATION_USER_RUN32 get the user id prefixed to the Run path; every other
    // location gets the bare path.
    cl::CopyText(e.OriginalLocation, location <= LOCATION_USER_RUN32 ? std::wstring(e.UserID) + L"\\" + run : run);
    e.LaunchOptions = LAUNCH_EVERY_DAY;
    return e;
}

Entry ServiceEntry(const std::wstring& serviceName)
{
    Entry e = MakeEntry(LOCATION_SERVICE, serviceName);
    cl::CopyText(e.Arguments, serviceName);
    e.LaunchOptions = LAUNCH_EVERY_DAY;
    return e;
}

void StoreEntries(const std::vector<Entry>& entries)
{
    // Loads the current managed list first, so the new entries join it instead of replacing it.
    AutoRunData data(true);
    data.LoadManagedList();
    for (const Entry& e : entries) data.AddManagedEntry(e, false);
    data.SaveManagedList();
}

}  // namespace schedtest

using namespace schedtest;

namespace {
bool g_addedExeClass = false;
}

void WorkerTest::SetUp()
{
    StoreTest::SetUp();
    // Windows maps .exe to exefile; a fresh Wine prefix has only exefile.
    cl::UniqueKey exe;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.exe", 0, KEY_READ, exe.put()) != ERROR_SUCCESS) {
        // 16 bytes is "exefile" with its terminator in UTF-16: (7 + 1) * 2.
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.exe", nullptr, REG_SZ, L"exefile", 16);
        g_addedExeClass = true;
    }
    g_now = 1000000;
    g_started = StartRecord{};
    g_starterResult = TRUE;
}

void WorkerTest::TearDown()
{
    // Deletes the key only if this SetUp created it.
    if (g_addedExeClass) RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.exe");
    g_addedExeClass = false;
    StoreTest::TearDown();
}
