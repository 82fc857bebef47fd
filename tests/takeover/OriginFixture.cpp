/*
 * These helpers map an Entry's Location to the registry root, path and view that hold its Run
 * value, or to the store subfolder that holds a Startup item's copy. OriginState renders whatever
 * an origin holds now as one string that tests compare before and after. OriginTest builds origins
 * (Startup files, Run values and services) and queues one cleanup lambda per origin in m_Cleanups;
 * TearDown runs them newest first, before StoreTest's own teardown. Reappear puts an origin back
 * through AutoRunData's own write methods, and StoredKeys reads the store through a second object,
 * as a restart would.
 */
#include "OriginFixture.h"

#include "CaseMap.h"
#include "ServiceHandle.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

const wchar_t kRunPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunPath32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

// The user paths start with the SID because RunKeyRoot opens them under HKEY_USERS. Any Location
// not named here gets the 32-bit machine path.
std::wstring RunKeyPath(int32_t location)
{
    switch (location) {
    case LOCATION_USER_RUN64: return CurrentUserSid() + L"\\" + kRunPath;
    case LOCATION_USER_RUN32: return CurrentUserSid() + L"\\" + kRunPath32;
    case LOCATION_MACHINE_RUN64: return kRunPath;
    default: return kRunPath32;
    }
}

// Every Location numbered at or below LOCATION_USER_RUN32 maps to HKEY_USERS; callers pass only
// Run Locations.
HKEY RunKeyRoot(int32_t location) { return location <= LOCATION_USER_RUN32 ? HKEY_USERS : HKEY_LOCAL_MACHINE; }

REGSAM RunKeyView(int32_t location)
{
    // Only the two 64-bit Run Locations get the 64-bit view; every other Location gets the 32-bit
    // view.
    return location == LOCATION_USER_RUN64 || location == LOCATION_MACHINE_RUN64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// Common Startup items go to ALLUSERS and user Startup items go to the folder named by the owner's
// UserID; every other Location goes to LOCALSERVICE.
std::wstring SubfolderOf(const Entry& e)
{
    if (e.Location == LOCATION_COMMON_STARTUP) return L"ALLUSERS";
    if (e.Location == LOCATION_USER_STARTUP) return e.UserID;
    return L"LOCALSERVICE";
}

DWORD ServiceStartType(const std::wstring& name)
{
    const cl::OpenedService service = cl::OpenServiceOf(name.c_str(), SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
    if (!service) return 0;
    // The call is made once into a fixed 8192-byte buffer aligned for the struct; a configuration
    // that needs more space makes the call fail, and the function then returns 0.
    alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[8192] = {};
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
    if (!QueryServiceConfigW(service.get(), config, sizeof(buffer), &needed)) return 0;
    return config->dwStartType;
}

std::string OriginState(const Entry& e)
{
    // Startup Locations are taken as the range from common Startup through LocalService Startup.
    if (e.Location >= LOCATION_COMMON_STARTUP && e.Location <= LOCATION_LOCALSERVICE_STARTUP) {
        const std::wstring path = std::wstring(e.OriginalLocation) + L"\\" + e.Key;
        return testsupport::FileExists(path) ? "file:" + testsupport::ReadFileBytes(path) : "absent";
    }
    // A service Entry keeps its service name in Arguments, as MakeService sets it.
    if (e.Location == LOCATION_SERVICE) return "start type " + std::to_string(ServiceStartType(e.Arguments));
    cl::UniqueKey key;
    // A key that does not open gives "no key", so a missing Run key can be told apart from a
    // missing value, which gives "absent".
    if (RegOpenKeyExW(RunKeyRoot(e.Location), e.OriginalLocation, 0, KEY_QUERY_VALUE | RunKeyView(e.Location),
                      key.put()) != ERROR_SUCCESS)
        return "no key";
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the size; the second query reads the data.
    // The bytes keep the NUL, so L"x.exe" as REG_SZ renders as "type 1:" followed by 12 bytes.
    if (RegQueryValueExW(key.get(), e.Key, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "absent";
    std::string bytes(size, '\0');
    RegQueryValueExW(key.get(), e.Key, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    return "type " + std::to_string(type) + ":" + bytes;
}

std::string CaseName(const ::testing::TestParamInfo<LocationCase>& info) { return info.param.name; }

void OriginTest::SetUp()
{
    StoreTest::SetUp();
    // Each test gets a fresh temp folder, and its removal is queued first, so it runs last.
    m_Folder = testsupport::MakeTempDir(L"lumvik_takeover_");
    m_Cleanups.push_back([dir = m_Folder] { testsupport::RemoveTree(dir); });
}

void OriginTest::TearDown()
{
    // Cleanups run in reverse order, so anything made later, such as files inside the folder or
    // attribute resets, is undone before the things it depends on.
    for (auto it = m_Cleanups.rbegin(); it != m_Cleanups.rend(); ++it) (*it)();
    StoreTest::TearDown();
}

Entry OriginTest::MakeStartupFile(int32_t location, const std::wstring& folder, const std::wstring& name,
                                  const std::string& bytes)
{
    // Only a user Startup entry carries the SID. The command is the file's full path.
    Entry e = MakeEntry(location, name, location == LOCATION_USER_STARTUP ? CurrentUserSid() : L"",
                        folder + L"\\" + name);
    cl::CopyText(e.WorkingDir, folder);
    cl::CopyText(e.OriginalLocation, folder);
    EXPECT_TRUE(testsupport::WriteFileBytes(folder + L"\\" + name, bytes));
    // The cleanup removes the copy that a take-over may leave in the store subfolder. The file
    // itself goes with its folder's own cleanup.
    m_Cleanups.push_back([stored = StoreSubfolder(SubfolderOf(e)) + L"\\" + name] { DeleteFileW(stored.c_str()); });
    return e;
}

Entry OriginTest::MakeRunValue(int32_t location, const std::wstring& name, const std::wstring& data)
{
    Entry e = MakeEntry(location, name, location <= LOCATION_USER_RUN32 ? CurrentUserSid() : L"", data);
    cl::CopyText(e.OriginalLocation, RunKeyPath(location));
    cl::UniqueKey key;
    // The Run key is created when it is missing, so the entry's OriginalLocation always exists
    // afterwards.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(RunKeyRoot(location), e.OriginalLocation, 0, nullptr, 0,
                                             KEY_SET_VALUE | RunKeyView(location), nullptr, key.put(), nullptr));
    // Any '%' makes the value REG_EXPAND_SZ; RunValueWrite expects SetRunValue to choose the type
    // by the same rule.
    const DWORD type = data.find(L'%') != std::wstring::npos ? REG_EXPAND_SZ : REG_SZ;
    RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    // e is captured by value because the Entry is returned as a copy.
    m_Cleanups.push_back([e] {
        cl::UniqueKey k;
        if (RegOpenKeyExW(RunKeyRoot(e.Location), e.OriginalLocation, 0, KEY_SET_VALUE | RunKeyView(e.Location),
                          k.put()) == ERROR_SUCCESS)
            RegDeleteValueW(k.get(), e.Key);
    });
    return e;
}

Entry OriginTest::MakeService(const std::wstring& name, DWORD startType)
{
    const std::wstring path = testsupport::BinDir() + L"\\lumvik_takeover_none.exe";
    // The display name goes into Key, and Arguments receives the service name, which OriginState
    // and Reappear use.
    Entry e = MakeEntry(LOCATION_SERVICE, name + L" display", L"LocalSystem", path);
    cl::CopyText(e.Arguments, name);
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    cl::UniqueScHandle service(CreateServiceW(manager.get(), name.c_str(), e.Key, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_IGNORE,
                                              path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    // GetLastError is reported on failure; the cleanup below is queued in any case.
    EXPECT_TRUE(service) << "CreateService " << GetLastError();
    m_Cleanups.push_back([name] {
        const cl::OpenedService s = cl::OpenServiceOf(name.c_str(), SC_MANAGER_ALL_ACCESS, DELETE);
        DeleteService(s.get());
    });
    return e;
}

Entry OriginTest::MakeOrigin(int32_t location, const std::wstring& name)
{
    // All Startup Locations are numbered at or below LocalService Startup. The file gets ".lnk" in
    // its Key and the content "bytes of " plus the name, for example "bytes of LumvikRoundTrip".
    if (location <= LOCATION_LOCALSERVICE_STARTUP) return MakeStartupFile(location, m_Folder, name + L".lnk", "bytes of " + std::string(name.begin(), name.end()));
    if (location == LOCATION_SERVICE) return MakeService(name);
    // The data carries " /min", so OriginState shows whether the arguments come back along with
    // the path.
    return MakeRunValue(location, name, L"C:\\Tools\\" + name + L".exe /min");
}

void OriginTest::Reappear(const Entry& e, const std::string& bytes)
{
    if (e.Location <= LOCATION_LOCALSERVICE_STARTUP) {
        ASSERT_TRUE(testsupport::WriteFileBytes(std::wstring(e.OriginalLocation) + L"\\" + e.Key, bytes));
    } else if (e.Location == LOCATION_SERVICE) {
        ASSERT_EQ(1, m_Data.EnableServiceAutostart(e.Arguments));
    } else {
        // The value is rewritten with the entry's Command; the last argument is true for the
        // 64-bit view.
        ASSERT_EQ(1, m_Data.SetRunValue(RunKeyRoot(e.Location), e.OriginalLocation, e.Key, e.Command,
                                        RunKeyView(e.Location) == KEY_WOW64_64KEY));
    }
}

std::vector<std::wstring> OriginTest::StoredKeys()
{
    // A separate object loads only from the registry, so it sees what a save actually wrote rather
    // than m_Data's memory.
    AutoRunData other(true);
    other.LoadManagedList();
    std::vector<std::wstring> keys;
    for (const auto& e : other.GetManagedList()) keys.emplace_back(e.Key);
    return keys;
}

// ReportingTest::SetUp empties this list for each test.
std::vector<std::wstring> g_events;
void RecordEvent(const std::wstring& text) { g_events.push_back(text); }
