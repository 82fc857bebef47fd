// AutoRunData: taking an entry out of its autostart origin and putting it
// back. These take no lock; their callers hold both list locks.
#include "AutoRunData.h"

#include <shlobj.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "CaseMap.h"
#include "Definitions.h"
#include "PathChecks.h"
#include "ServiceHandle.h"
#include "Unique.h"

namespace {

const wchar_t kAllUsers[] = L"ALLUSERS";
const wchar_t kLocalService[] = L"LOCALSERVICE";

const wchar_t* const kStoreLevels[] = {L"\\Velmarok", L"\\ZelvanLumvik", L"\\Startups"};

// The service account's application-data folder; "" when unknown.
std::wstring AppDataFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return L"";
    return path;
}

// The folder that holds the store subfolders; "" when unknown.
std::wstring StoreFolder()
{
    std::wstring store = AppDataFolder();
    if (store.empty()) return L"";
    for (const wchar_t* level : kStoreLevels) store += level;
    return store;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The service moves items with its full rights between folders that users
// control and its store, so every move goes through CheckedFolder: no link a
// user could have placed is followed, nothing on the way can be swapped
// after the check, and the item is renamed through the handle checked.

// Renames item (opened with DELETE) into folder under name.
bool RenameInto(HANDLE item, HANDLE folder, const std::wstring& name, bool replace)
{
    using SetInformationFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
    static const auto setInformation = reinterpret_cast<SetInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    constexpr int kFileRenameInformation = 10;
    if (!setInformation) return false;
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = folder;   // the name is taken relative to the checked folder
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    memcpy(info->FileName, name.data(), info->FileNameLength);
    IO_STATUS_BLOCK io{};
    const LONG status = setInformation(item, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    if (status >= 0) return true;
    // The caller reports the reason as a Win32 error number, as for every other step.
    using ToDosErrorFn = ULONG(NTAPI*)(LONG);
    static const auto toDosError = reinterpret_cast<ToDosErrorFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    SetLastError(toDosError ? toDosError(status) : ERROR_GEN_FAILURE);
    return false;
}

// A file's attributes through a handle opened with FILE_WRITE_ATTRIBUTES;
// its times stay as they are.
bool SetAttributes(HANDLE file, DWORD attributes)
{
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Clears the read-only attribute of an open file, which would stop its
// deletion or its replacement; was receives the attributes it had.
bool ClearReadOnly(HANDLE file, DWORD& was)
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic))) return false;
    was = basic.FileAttributes;
    return !(was & FILE_ATTRIBUTE_READONLY) || SetAttributes(file, was & ~FILE_ATTRIBUTE_READONLY);
}

// Deletes the file an open handle (with DELETE and FILE_WRITE_ATTRIBUTES)
// holds: never a path, so never anything but the file checked. A read-only
// file is deleted too; when the delete fails it keeps its attributes.
bool DeleteOpenedFile(HANDLE file)
{
    DWORD was = 0;
    if (!ClearReadOnly(file, was)) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition))) return true;
    // The failed delete is what the caller reports; this only puts the file back as it was.
    if (was & FILE_ATTRIBUTE_READONLY) SetAttributes(file, was);
    return false;
}

// What stands where a reappeared Startup item would replace its stored copy,
// said as it is.
std::wstring InTheWay(ItemKind back, ItemKind stored)
{
    const std::wstring copy = std::wstring(L"the copy that ") + PRODUCT_NAME + L" keeps";
    const std::wstring tail = L". Both are left as they are; the entry stays managed and cannot be released until one "
                              L"of them is removed or renamed.";
    if (stored == ItemKind::Other) return copy + L" could not be opened. Both are left as they are.";
    if (back == ItemKind::Folder && stored == ItemKind::Folder) return L"it and " + copy + L" are both folders" + tail;
    if (back == ItemKind::Folder) return L"it is a folder, and " + copy + L" is a file" + tail;
    return L"it is a file, and " + copy + L" is a folder" + tail;
}

constexpr DWORD kAddItems = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE;

// Whether the release will find an item just moved into the store: it opens
// the stored copy by its full path, which the system refuses past its length
// limit (MAX_PATH on Windows without long-path support; Wine cannot tell the
// final path of a handle past 263 characters).
bool FoundAgain(const CheckedFolder& stores, const std::wstring& name, ItemKind kind)
{
    cl::UniqueFile again;
    return stores.OpenItem(name, 0, again) == kind;
}

// A Run key of the 64-bit or of the 32-bit registry view.
REGSAM RunKeyViewFlag(bool view64) { return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// A service's start type; 0 when it cannot be read.
DWORD ServiceStartType(const std::wstring& serviceName)
{
    const cl::OpenedService service =
        cl::OpenServiceOf(serviceName.c_str(), SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
    DWORD needed = 0;
    if (!service) return 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (needed < sizeof(*config) || !QueryServiceConfigW(service.get(), config, needed, &needed)) return 0;
    return config->dwStartType;
}

int32_t SetServiceStartType(const std::wstring& serviceName, DWORD startType)
{
    const cl::OpenedService service =
        cl::OpenServiceOf(serviceName.c_str(), SC_MANAGER_ALL_ACCESS, SERVICE_CHANGE_CONFIG);
    if (!service) return ERR_START_TYPE_CHANGE_FAILED;
    if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr))
        return ERR_START_TYPE_CHANGE_FAILED;
    return 1;
}

// The Run key an entry of Location 4 to 7 lives in.
bool RunKeyOf(int32_t location, HKEY& root, bool& view64)
{
    switch (location) {
    case LOCATION_USER_RUN64: root = HKEY_USERS; view64 = true; return true;
    case LOCATION_USER_RUN32: root = HKEY_USERS; view64 = false; return true;
    case LOCATION_MACHINE_RUN64: root = HKEY_LOCAL_MACHINE; view64 = true; return true;
    case LOCATION_MACHINE_RUN32: root = HKEY_LOCAL_MACHINE; view64 = false; return true;
    default: return false;
    }
}

// The store subfolder of a Startup-folder entry (Location 1 to 3).
bool StoreSubfolderOf(const AutoRunData::_AUTORUN_ENTRY_T& entry, std::wstring& subfolder)
{
    switch (entry.Location) {
    case LOCATION_COMMON_STARTUP: subfolder = kAllUsers; return true;
    case LOCATION_USER_STARTUP: subfolder = entry.UserID; return true;
    case LOCATION_LOCALSERVICE_STARTUP: subfolder = kLocalService; return true;
    default: return false;
    }
}

}  // namespace

int32_t AutoRunData::RemoveFromOrigin(const _AUTORUN_ENTRY_T& entry) { return TakeFromOrigin(entry, false); }

int32_t AutoRunData::TakeFromOrigin(const _AUTORUN_ENTRY_T& entry, bool replaceStoredCopy, std::wstring* obstacle)
{
    std::wstring subfolder;
    if (StoreSubfolderOf(entry, subfolder))
        return MoveStartupFile(entry.OriginalLocation, entry.Key, subfolder, replaceStoredCopy, obstacle);
    HKEY root = nullptr;
    bool view64 = false;
    if (RunKeyOf(entry.Location, root, view64)) return DeleteRunValue(root, entry.OriginalLocation, entry.Key, view64);
    if (entry.Location == LOCATION_SERVICE) return DisableServiceAutostart(entry.Arguments);
    return ERR_UNKNOWN_LOCATION;
}

int32_t AutoRunData::RestoreOrigin(const _AUTORUN_ENTRY_T& entry, bool& changed)
{
    changed = false;
    std::wstring subfolder;
    if (StoreSubfolderOf(entry, subfolder))
        return RestoreStartupItem(entry.OriginalLocation, entry.Key, subfolder, changed);
    HKEY root = nullptr;
    bool view64 = false;
    if (RunKeyOf(entry.Location, root, view64)) return RestoreRunValue(entry, changed);
    if (entry.Location != LOCATION_SERVICE) return ERR_NOT_FOUND;
    const DWORD was = ServiceStartType(entry.Arguments);
    const int32_t enabled = EnableServiceAutostart(entry.Arguments);
    changed = enabled > 0 && was != SERVICE_AUTO_START;
    return enabled;
}

int32_t AutoRunData::RestoreRunValue(const _AUTORUN_ENTRY_T& entry, bool& changed)
{
    HKEY root = nullptr;
    bool view64 = false;
    if (!RunKeyOf(entry.Location, root, view64)) return ERR_NOT_FOUND;
    {
        cl::UniqueKey key;
        if (RegOpenKeyExW(root, entry.OriginalLocation, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | RunKeyViewFlag(view64),
                          key.put()) != ERROR_SUCCESS)
            return ERR_RUN_KEY_OPEN_FOR_SET;
        // A value of that name that came back wins over the stored command, as
        // a file that came back wins over a stored file: it is what the
        // program wrote last.
        const LONG found = RegQueryValueExW(key.get(), entry.Key, nullptr, nullptr, nullptr, nullptr);
        if (found == ERROR_SUCCESS) return 1;
        if (found != ERROR_FILE_NOT_FOUND) return ERR_RUN_VALUE_WRITE_FAILED;
    }
    const int32_t set = SetRunValue(root, entry.OriginalLocation, entry.Key, entry.Command, view64);
    changed = set > 0;
    return set;
}

int32_t AutoRunData::ReadRunValue(const _AUTORUN_ENTRY_T& entry, std::wstring& data)
{
    HKEY root = nullptr;
    bool view64 = false;
    if (!RunKeyOf(entry.Location, root, view64)) return 0;
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, entry.OriginalLocation, 0, KEY_QUERY_VALUE | RunKeyViewFlag(view64), key.put()) !=
        ERROR_SUCCESS)
        return ERR_RUN_KEY_OPEN_FOR_DELETE;
    std::wstring text(MAX_PATH, L'\0');
    DWORD type = 0, bytes = 0;
    LONG read = ERROR_MORE_DATA;
    // A value that grows between the size asked and the read is asked again.
    for (int tries = 0; read == ERROR_MORE_DATA && tries < 4; ++tries) {
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        read = RegQueryValueExW(key.get(), entry.Key, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
        if (read == ERROR_MORE_DATA) text.resize(bytes / sizeof(wchar_t) + 1);
    }
    if (read != ERROR_SUCCESS || !RunValueCommand(type, text.data(), bytes, data)) return 0;
    return 1;
}

int32_t AutoRunData::DeleteRunValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                                    bool view64)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_SET_VALUE | RunKeyViewFlag(view64), key.put()) != ERROR_SUCCESS)
        return ERR_RUN_KEY_OPEN_FOR_DELETE;
    // A value that is already gone counts as removed.
    const LONG deleted = RegDeleteValueW(key.get(), valueName.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return ERR_RUN_VALUE_DELETE_FAILED;
    return 1;
}

int32_t AutoRunData::SetRunValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                                 const std::wstring& data, bool view64)
{
    const DWORD type = data.find(L'%') != std::wstring::npos ? REG_EXPAND_SZ : REG_SZ;
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_SET_VALUE | RunKeyViewFlag(view64), key.put()) != ERROR_SUCCESS)
        return ERR_RUN_KEY_OPEN_FOR_SET;
    // The terminating NUL is part of a registry string.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.get(), valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes) !=
        ERROR_SUCCESS)
        return ERR_RUN_VALUE_WRITE_FAILED;
    return 1;
}

int32_t AutoRunData::MoveStartupFileToStore(const std::wstring& folder, const std::wstring& fileName,
                                            const std::wstring& subfolder)
{
    return MoveStartupFile(folder, fileName, subfolder, false);
}

int32_t AutoRunData::MoveStartupFile(const std::wstring& folder, const std::wstring& fileName,
                                     const std::wstring& subfolder, bool replaceStoredCopy, std::wstring* obstacle)
{
    auto tell = [obstacle](const std::wstring& text) {
        if (obstacle) *obstacle = text;
    };
    try {
        // The sweep's usual case, nothing back, needs no walk; what is found is checked below.
        if (replaceStoredCopy && GetFileAttributesW((folder + L"\\" + fileName).c_str()) == INVALID_FILE_ATTRIBUTES)
            return ERR_STORE_MOVE_FAILED;
        std::wstring store = AppDataFolder();
        if (store.empty()) return ERR_APPDATA_FOLDER_UNKNOWN;
        // One level at a time; levels that exist already are fine.
        for (const wchar_t* level : kStoreLevels) {
            store += level;
            CreateDirectoryW(store.c_str(), nullptr);
        }
        const std::wstring target = store + L"\\" + subfolder;
        CreateDirectoryW(target.c_str(), nullptr);
        if (!IsFolder(target)) return ERR_STORE_FOLDER_MISSING;

        const CheckedFolder stores(target, kAddItems);
        if (!stores) return ERR_STORE_MOVE_FAILED;
        cl::UniqueFile stored;
        const ItemKind storedKind = stores.OpenItem(fileName, replaceStoredCopy ? FILE_WRITE_ATTRIBUTES : 0, stored);
        if (storedKind != ItemKind::None && !replaceStoredCopy) return ERR_ALREADY_IN_STORE;

        const CheckedFolder origin(folder, FILE_TRAVERSE);
        cl::UniqueFile item;
        const ItemKind kind = origin ? origin.OpenItem(fileName, DELETE, item) : ItemKind::Other;
        if (kind != ItemKind::File && kind != ItemKind::Folder) {
            tell(L"it could not be opened to be moved (it is a link, or a program holds it open). It is left as "
                 L"it is.");
            return ERR_STORE_MOVE_FAILED;
        }
        // Only a file that came back takes the place of a stored file; a
        // folder is never merged into nor put over anything.
        if (storedKind != ItemKind::None && (kind != ItemKind::File || storedKind != ItemKind::File)) {
            tell(InTheWay(kind, storedKind));
            return ERR_ORIGIN_ITEM_IN_WAY;
        }
        // A read-only stored copy would refuse to be replaced (on Windows).
        DWORD storedAttributes = 0;
        if (storedKind == ItemKind::File && !ClearReadOnly(stored.get(), storedAttributes)) {
            tell(std::wstring(L"the copy that ") + PRODUCT_NAME + L" keeps could not be made writable. Both are left "
                 L"as they are.");
            return ERR_STORE_MOVE_FAILED;
        }
        stored.reset();   // a file held open cannot be replaced
        if (!RenameInto(item.get(), stores.get(), fileName, storedKind == ItemKind::File)) {
            const DWORD error = GetLastError();
            // The copy stays, and stays read-only as it was.
            cl::UniqueFile again;
            const bool asItWas = !(storedAttributes & FILE_ATTRIBUTE_READONLY) ||
                                 (stores.OpenItem(fileName, FILE_WRITE_ATTRIBUTES, again) == ItemKind::File &&
                                  SetAttributes(again.get(), storedAttributes));
            tell(std::wstring(L"it could not take the place of the copy that ") + PRODUCT_NAME + L" keeps (error " +
                 std::to_wstring(error) + L"). " +
                 (asItWas ? L"Both are left as they are."
                          : L"Both are left where they are; the copy is no longer read-only."));
            return ERR_STORE_MOVE_FAILED;
        }
        // A copy that the release could not open would stay in the store for
        // good: it goes straight back, and the take-over is refused. Should
        // the way back be closed meanwhile, it stays under control where it
        // lies, as the store already holds it.
        if (!FoundAgain(stores, fileName, kind)) {
            const CheckedFolder back(folder, kAddItems);
            if (back && RenameInto(item.get(), back.get(), fileName, false)) {
                tell(L"its copy in the store could not be found again by its path (a path too long for this system). "
                     L"It is left as it is.");
                return ERR_STORE_MOVE_FAILED;
            }
        }
        return 1;
    } catch (...) {
        return ERR_STORE_MOVE_EXCEPTION;
    }
}

int32_t AutoRunData::RestoreStartupFile(const std::wstring& folder, const std::wstring& fileName,
                                        const std::wstring& subfolder)
{
    bool changed = false;
    return RestoreStartupItem(folder, fileName, subfolder, changed);
}

int32_t AutoRunData::RestoreStartupItem(const std::wstring& folder, const std::wstring& fileName,
                                        const std::wstring& subfolder, bool& changed)
{
    changed = false;
    try {
        const std::wstring store = StoreFolder();
        if (store.empty()) return ERR_APPDATA_FOLDER_UNKNOWN;
        // With no stored copy, an item back in its origin is all there is to
        // restore (a change that could not be undone leaves it so).
        auto backAlready = [&](int32_t otherwise) {
            cl::UniqueFile item;
            const CheckedFolder origin(folder, FILE_TRAVERSE);
            const ItemKind kind = origin ? origin.OpenItem(fileName, 0, item) : ItemKind::Other;
            return kind == ItemKind::File || kind == ItemKind::Folder ? 1 : otherwise;
        };
        const std::wstring source = store + L"\\" + subfolder;
        if (!IsFolder(source)) return backAlready(ERR_STORE_SUBFOLDER_MISSING);
        const CheckedFolder stores(source, FILE_TRAVERSE);
        if (!stores) return ERR_RESTORE_MOVE_FAILED;
        // A Startup folder may hold subfolders as well as files; either is stored whole.
        cl::UniqueFile stored;
        const ItemKind storedKind = stores.OpenItem(fileName, DELETE | FILE_WRITE_ATTRIBUTES, stored);
        if (storedKind == ItemKind::None) return backAlready(ERR_STORED_FILE_MISSING);
        if (storedKind == ItemKind::Other) return ERR_RESTORE_MOVE_FAILED;

        const CheckedFolder origin(folder, kAddItems);
        if (!origin) return ERR_RESTORE_MOVE_FAILED;
        cl::UniqueFile back;
        switch (origin.OpenItem(fileName, 0, back)) {
        case ItemKind::None:
            // Nothing is replaced: whatever arrives meanwhile makes the move fail.
            if (!RenameInto(stored.get(), origin.get(), fileName, false)) return ERR_RESTORE_MOVE_FAILED;
            changed = true;
            return 1;
        case ItemKind::File:
            if (storedKind == ItemKind::File) {
                // A file came back: it wins over the stored file. It is held
                // open without delete sharing until the copy has gone, which
                // is when the copy's handle closes.
                if (!DeleteOpenedFile(stored.get())) return ERR_STORED_COPY_DELETE_FAILED;
                stored.reset();
                return 1;
            }
            return ERR_ORIGIN_ITEM_IN_WAY;
        default:
            // Anything else is left to the user: no stored folder is ever deleted.
            return ERR_ORIGIN_ITEM_IN_WAY;
        }
    } catch (...) {
        return ERR_RESTORE_EXCEPTION;
    }
}

std::wstring AutoRunData::StoredStartupItem(const _AUTORUN_ENTRY_T& entry)
{
    std::wstring subfolder;
    if (!StoreSubfolderOf(entry, subfolder) || !entry.OriginalLocation[0] || !entry.Key[0]) return L"";
    // A shortcut's entry names its target; only an item named by its own path moved.
    if (!SamePath(cl::Trim(entry.Command), std::wstring(entry.OriginalLocation) + L"\\" + entry.Key)) return L"";
    const std::wstring store = StoreFolder();
    return store.empty() ? L"" : store + L"\\" + subfolder + L"\\" + entry.Key;
}

int32_t AutoRunData::DisableServiceAutostart(const std::wstring& serviceName)
{
    return SetServiceStartType(serviceName, SERVICE_DEMAND_START);
}

int32_t AutoRunData::EnableServiceAutostart(const std::wstring& serviceName)
{
    return SetServiceStartType(serviceName, SERVICE_AUTO_START);
}
