// AutoRunData: the service's scan of every autostart origin into the
// inventory list: Run keys of the machine and of every loaded user hive in
// both registry views, the common and the users' Startup folders, and the
// auto-start Win32 services.
//
// A text that does not fit its field leaves its entry out, since a cut Key or
// Command would be written back cut when the entry is released; only Vendor,
// which is shown and never written back, is cut.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <map>
#include <vector>

#include "AutoRunData.h"
#include "CaseMap.h"
#include "CommandLineUtils.h"
#include "Definitions.h"
#include "FolderUtils.h"
#include "Lock.h"
#include "Unique.h"
#include "Vendor.h"
#include "VendorLookups.h"

namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunKey32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUserShellFolders[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kShellFolders[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

constexpr DWORD kKeyNameChars = 256;
constexpr DWORD kPathChars = 260;
constexpr DWORD kRunDataBytes = 2048;
constexpr DWORD kServiceListBytes = 262144;
constexpr DWORD kServiceConfigBytes = 8192;
constexpr DWORD kLinkTextChars = 512;
constexpr DWORD kDependencyChars = kServiceConfigBytes / sizeof(wchar_t);

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

// Copies text into a field with its NUL, cut to the field when longer.
template <std::size_t N>
void CutText(wchar_t (&dst)[N], std::wstring_view text)
{
    cl::CopyText(dst, text.substr(0, N - 1));
}

// A fresh scanned record with the texts every reader copies into it; false
// when one of them does not fit its field. The vendor is looked up when the
// record is appended.
bool StartEntry(Entry& e, int32_t location, const std::wstring& key, const std::wstring& command,
                const std::wstring& userId, const std::wstring& originalLocation, const std::wstring& originalParam)
{
    e = Entry();
    e.Location = location;
    return cl::CopyText(e.Key, key) && cl::CopyText(e.Command, command) && cl::CopyText(e.UserID, userId) &&
           cl::CopyText(e.OriginalLocation, originalLocation) && cl::CopyText(e.OriginalParam, originalParam);
}

// COM for the calling thread while the Startup folders are read, so that the
// shortcut reader's own initialisation around each shortcut costs nothing.
class ComForFolderLoop {
public:
    ComForFolderLoop() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComForFolderLoop()
    {
        if (initialised_) CoUninitialize();
    }
    ComForFolderLoop(const ComForFolderLoop&) = delete;
    ComForFolderLoop& operator=(const ComForFolderLoop&) = delete;
private:
    bool initialised_;
};

// Points the scan's records at its lookup pool for the life of the object.
class ScanLookups {
public:
    ScanLookups(VendorLookups*& slot) : slot_(slot) { slot_ = &lookups_; }
    ~ScanLookups()
    {
        lookups_.Wait();
        slot_ = nullptr;
    }
    ScanLookups(const ScanLookups&) = delete;
    ScanLookups& operator=(const ScanLookups&) = delete;
private:
    VendorLookups lookups_;
    VendorLookups*& slot_;
};

// Subkey i of key, or false at the end of the enumeration; an over-long name
// is skipped by the caller (empty name, true).
bool EnumSubKey(HKEY key, DWORD i, std::wstring& name)
{
    wchar_t buffer[kKeyNameChars] = {};
    DWORD chars = kKeyNameChars;
    const LSTATUS status = RegEnumKeyExW(key, i, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
        name.clear();
        return true;
    }
    if (status != ERROR_SUCCESS) return false;
    name.assign(buffer, chars);
    return true;
}

// A value read as text into a buffer of kPathChars characters; its type is
// not examined.
bool ReadPathValue(HKEY key, const wchar_t* name, std::wstring& text)
{
    wchar_t buffer[kPathChars + 1] = {};   // the extra character terminates a value stored without one
    DWORD bytes = kPathChars * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
        return false;
    text = buffer;
    return true;
}

void EnableBackupAndRestore()
{
    cl::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
    struct {
        DWORD PrivilegeCount;
        LUID_AND_ATTRIBUTES Privileges[2];
    } privileges{};
    privileges.PrivilegeCount = 2;
    LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid);
    LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges.Privileges[1].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    privileges.Privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&privileges), 0, nullptr, nullptr);
}

bool IsUserHive(const std::wstring& name)
{
    const std::wstring upper = cl::UpperCase(name);
    return upper.find(L"S-1-") != std::wstring::npos && name.size() > 10 &&
           upper.find(L"_CLASSES") == std::wstring::npos;
}

// The names of the user hives loaded under HKEY_USERS, in enumeration order.
std::vector<std::wstring> UserHives()
{
    std::vector<std::wstring> users;
    cl::UniqueKey root;
    if (RegOpenKeyExW(HKEY_USERS, L"", 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, root.put()) != ERROR_SUCCESS)
        return users;
    std::wstring sid;
    for (DWORD i = 0; EnumSubKey(root.get(), i, sid); ++i) {
        if (!sid.empty() && IsUserHive(sid)) users.push_back(sid);
    }
    return users;
}

// Every Run key, the machine's and then each user's, the 64-bit view before
// the 32-bit one: read(key, location, userId, key path) for each that opens.
template <class Read>
void ScanRunKeys(const std::vector<std::wstring>& users, Read&& read)
{
    const auto open = [&read](HKEY root, const std::wstring& path, REGSAM view, int32_t location,
                              const std::wstring& userId) {
        cl::UniqueKey key;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) == ERROR_SUCCESS)
            read(key.get(), location, userId, path);
    };
    open(HKEY_LOCAL_MACHINE, kRunKey, KEY_WOW64_64KEY, LOCATION_MACHINE_RUN64, L"");
    open(HKEY_LOCAL_MACHINE, kRunKey32, 0, LOCATION_MACHINE_RUN32, L"");
    for (const std::wstring& sid : users) {
        open(HKEY_USERS, sid + L"\\" + kRunKey, KEY_WOW64_64KEY, LOCATION_USER_RUN64, sid);
        open(HKEY_USERS, sid + L"\\" + kRunKey32, 0, LOCATION_USER_RUN32, sid);
    }
}

// Each user's Startup folder by SID, its profile placeholder filled in from
// profileDirs (a user without a profile gains an empty one there).
std::map<std::wstring, std::wstring> UserStartupFolders(const std::vector<std::wstring>& users,
                                                        std::map<std::wstring, std::wstring>& profileDirs)
{
    std::map<std::wstring, std::wstring> folders;
    for (const std::wstring& sid : users) {
        // "Shell Folders" is only the fallback for a missing "User Shell
        // Folders" key, not for a missing value.
        cl::UniqueKey key;
        if (RegOpenKeyExW(HKEY_USERS, (sid + kUserShellFolders).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
                ERROR_SUCCESS &&
            RegOpenKeyExW(HKEY_USERS, (sid + kShellFolders).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
            continue;
        std::wstring startup;
        if (ReadPathValue(key.get(), L"Startup", startup))
            folders[sid] = ExpandProfilePath(startup, profileDirs[cl::UpperCase(sid)]);
    }
    return folders;
}

// The common Startup folder, then the users' ordered by SID:
// read(folder, location, userId) for each.
template <class Read>
void ScanStartupFolders(const std::map<std::wstring, std::wstring>& userFolders, Read&& read)
{
    ComForFolderLoop com;
    wchar_t common[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_STARTUP, FALSE))
        read(common, LOCATION_COMMON_STARTUP, L"");
    for (const auto& [sid, folder] : userFolders) read(folder, LOCATION_USER_STARTUP, sid);
}

// The auto-start Win32 services but this one, in the order the control
// manager lists them: append(record) for each.
template <class Append>
void ScanServices(Append&& append)
{
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return;
    std::vector<BYTE> list(kServiceListBytes);
    std::vector<BYTE> config(kServiceConfigBytes);
    std::vector<wchar_t> dependencies(kDependencyChars);
    DWORD needed = 0, count = 0;
    // One call: services beyond what the buffer holds are not listed.
    EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, list.data(),
                          kServiceListBytes, &needed, &count, nullptr, nullptr);
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(list.data());
    for (DWORD i = 0; i < count; ++i) {
        const ENUM_SERVICE_STATUS_PROCESSW& s = services[i];
        if (!(s.ServiceStatusProcess.dwServiceType & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)))
            continue;
        if (cl::SameTextNoCase(s.lpServiceName, SERVICE_NAME)) continue;
        cl::UniqueScHandle service(OpenServiceW(manager.get(), s.lpServiceName, SERVICE_QUERY_CONFIG));
        if (!service) continue;
        std::fill(config.begin(), config.end(), 0);
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (!QueryServiceConfigW(service.get(), c, kServiceConfigBytes, &needed) ||
            c->dwStartType != SERVICE_AUTO_START)
            continue;
        JoinMultiString(dependencies.data(), kDependencyChars, c->lpDependencies);
        Entry e;
        if (!StartEntry(e, LOCATION_SERVICE, s.lpDisplayName ? s.lpDisplayName : L"",
                        c->lpBinaryPathName ? c->lpBinaryPathName : L"",
                        c->lpServiceStartName ? c->lpServiceStartName : L"", L"", L"") ||
            !cl::CopyText(e.WorkingDir, dependencies.data()) || !cl::CopyText(e.Arguments, s.lpServiceName))
            continue;
        append(e);
    }
}

}  // namespace

void AutoRunData::AppendScanned(EntryList& list, const Entry& entry)
{
    list.push_back(entry);
    Entry& e = list.back();
    if (m_VendorLookups)
        m_VendorLookups->Request(e.Vendor, e.Command);
    else
        CutText(e.Vendor, GetVendor(e.Command));
}

int32_t AutoRunData::ServiceScanInventory()
{
    Lock lock(*m_InventoryLock);
    // Read aside and put in place whole: a scan cut off by an exception
    // leaves the list as it was.
    EntryList scanned;
    {
        // Vendors are looked up in parallel while the origins are read; the
        // records are complete when this block ends, before the sort.
        ScanLookups lookups(m_VendorLookups);
        ScanOrigins(scanned);
    }
    m_InventoryList.swap(scanned);
    SortInventory();
    return 0;
}

void AutoRunData::ScanOrigins(EntryList& list)
{
    LoadUserProfiles();
    const std::vector<std::wstring> users = UserHives();
    ScanRunKeys(users, [&](HKEY key, int32_t location, const std::wstring& userId, const std::wstring& path) {
        ReadRunKeyValues(list, key, location, userId, path, L"");
    });
    ScanStartupFolders(UserStartupFolders(users, m_ProfileDirs),
                       [&](const std::wstring& folder, int32_t location, const std::wstring& userId) {
                           ReadStartupFolder(list, folder, location, userId, folder, L"");
                       });
    ScanServices([&](const Entry& e) { AppendScanned(list, e); });
}

void AutoRunData::LoadUserProfiles()
{
    Lock lock(*m_InventoryLock);
    m_ProfileDirs.clear();
    cl::UniqueKey profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                      profiles.put()) != ERROR_SUCCESS)
        return;
    // Loading another user's hive needs both; they stay enabled.
    EnableBackupAndRestore();

    std::wstring name;
    for (DWORD i = 0; EnumSubKey(profiles.get(), i, name); ++i) {
        if (name.size() <= 10) continue;   // also the built-in accounts' 8-character SIDs
        cl::UniqueKey profile;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + name).c_str(), 0,
                          KEY_QUERY_VALUE | KEY_WOW64_64KEY, profile.put()) != ERROR_SUCCESS)
            continue;
        std::wstring imagePath;
        if (!ReadPathValue(profile.get(), L"ProfileImagePath", imagePath)) continue;
        const std::wstring dir = ExpandProfilePath(imagePath, L"");
        m_ProfileDirs[cl::UpperCase(name)] = dir;
        // Fails, changing nothing, for a hive that is loaded already.
        RegLoadKeyW(HKEY_USERS, name.c_str(), (dir + L"\\NTUSER.DAT").c_str());
    }
}

int32_t AutoRunData::ReadRunKeyValues(EntryList& list, HKEY key, int32_t location, const std::wstring& userId,
                                      const std::wstring& originalLocation, const std::wstring& originalParam)
{
    Lock lock(*m_InventoryLock);
    wchar_t data[kRunDataBytes / sizeof(wchar_t)];
    std::wstring command;
    for (DWORD i = 0;; ++i) {
        wchar_t name[kKeyNameChars] = {};
        DWORD nameChars = kKeyNameChars;
        DWORD type = 0;
        DWORD bytes = kRunDataBytes;
        std::fill(std::begin(data), std::end(data), L'\0');
        const LSTATUS status =
            RegEnumValueW(key, i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        if (!RunValueCommand(type, data, bytes, command)) continue;
        Entry e;
        if (StartEntry(e, location, std::wstring(name, nameChars), command, userId, originalLocation, originalParam))
            AppendScanned(list, e);
    }
    return 0;
}

bool AutoRunData::RunValueCommand(DWORD type, const wchar_t* data, DWORD bytes, std::wstring& command)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // What follows a NUL is no part of the command: a reader of the string
    // stops there, and a program may leave anything after it.
    const size_t chars = bytes / sizeof(wchar_t);
    command.assign(data, wcsnlen(data, chars));
    // An odd last byte reads as a character of its own, as it always has in
    // a zeroed buffer; commands taken over so are compared the same way.
    const BYTE last = bytes % sizeof(wchar_t) ? reinterpret_cast<const BYTE*>(data)[bytes - 1] : 0;
    if (command.size() == chars && last) command.push_back(last);
    return true;
}

int32_t AutoRunData::ReadStartupFolder(EntryList& list, const std::wstring& folder, int32_t location,
                                       const std::wstring& userId, const std::wstring& originalLocation,
                                       const std::wstring& originalParam)
{
    Lock lock(*m_InventoryLock);
    std::list<std::wstring> names;
    ListFolderFiles(folder, names);
    for (const std::wstring& name : names) {
        const std::wstring path = folder + L"\\" + name;
        const std::wstring lower = cl::LowerCase(path);
        const bool shortcut = lower.size() >= 4 && lower.find(L".lnk") == lower.size() - 4;

        wchar_t target[kLinkTextChars] = {};
        wchar_t arguments[kLinkTextChars] = {};
        wchar_t workingDir[kLinkTextChars] = {};
        if (shortcut) {
            // An unreadable shortcut is still listed, with what was read.
            wchar_t description[kLinkTextChars] = {};
            int showCmd = 0;
            ResolveShellLink(path, target, sizeof target, arguments, sizeof arguments, workingDir,
                             sizeof workingDir, description, sizeof description, showCmd);
        } else if (!cl::CopyText(target, path) || !cl::CopyText(workingDir, folder)) {
            continue;
        }
        Entry e;
        if (!StartEntry(e, location, name, target, userId, originalLocation, originalParam)) continue;
        cl::CopyText(e.Arguments, arguments);
        cl::CopyText(e.WorkingDir, workingDir);
        AppendScanned(list, e);
    }
    return 0;
}
