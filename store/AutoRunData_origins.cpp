// AutoRunData: taking an entry out of its autostart origin and putting it
// back. These take no lock; their callers hold both list locks.
#include "AutoRunData.h"

#include <shlobj.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "CaseMap.h"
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

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The service moves files with its full rights through folders that users
// control: a link there, at the end of the path or in any folder on it, could
// send the file anywhere. So a move works only on handles opened without
// following a link at their end and whose final path is the path named (no
// link before it either), and renames through those handles: nothing swapped
// in after the check can redirect it.
cl::UniqueFile OpenWithoutLinks(const std::wstring& path, DWORD access)
{
    cl::UniqueFile h(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return h;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof(tag)) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return cl::UniqueFile();
    wchar_t reached[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleW(h.get(), reached, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    wchar_t named[MAX_PATH * 2];
    const DWORD m = GetFullPathNameW(path.c_str(), MAX_PATH * 2, named, nullptr);
    if (n == 0 || n >= MAX_PATH * 2 || m == 0 || m >= MAX_PATH * 2) return cl::UniqueFile();
    const wchar_t* finalPath = reached;
    if (wcsncmp(finalPath, L"\\\\?\\", 4) == 0) finalPath += 4;
    if (!cl::SameTextNoCase(finalPath, named)) return cl::UniqueFile();
    return h;
}

// Renames the item into folder under name, both opened by OpenWithoutLinks.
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
    return setInformation(item, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation) >= 0;
}

// Moves folder\name to targetFolder\name, through no link; false when it did not move.
bool MoveWithoutLinks(const std::wstring& folder, const std::wstring& name, const std::wstring& targetFolder)
{
    // A name that climbs out of its folder would be a path of its own.
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..")
        return false;
    cl::UniqueFile item = OpenWithoutLinks(folder + L"\\" + name, DELETE);
    cl::UniqueFile target = OpenWithoutLinks(targetFolder, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE);
    // The folder of the item itself must be free of links too.
    cl::UniqueFile source = OpenWithoutLinks(folder, FILE_TRAVERSE);
    return item && target && source && RenameInto(item.get(), target.get(), name, true);
}

// Deletes a stored copy, a folder with everything in it; a link inside is
// removed itself, never what it points to.
void DeleteStoredCopy(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        cl::UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring child = found.cFileName;
                if (child != L"." && child != L"..") DeleteStoredCopy(path + L"\\" + child);
            } while (FindNextFileW(find.get(), &found));
        }
    }
    RemoveDirectoryW(path.c_str());
}

// A Run key of the 64-bit or of the 32-bit registry view.
REGSAM RunKeyViewFlag(bool view64) { return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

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

int32_t AutoRunData::TakeFromOrigin(const _AUTORUN_ENTRY_T& entry, bool replaceStoredCopy)
{
    std::wstring subfolder;
    if (StoreSubfolderOf(entry, subfolder))
        return MoveStartupFile(entry.OriginalLocation, entry.Key, subfolder, replaceStoredCopy);
    HKEY root = nullptr;
    bool view64 = false;
    if (RunKeyOf(entry.Location, root, view64)) return DeleteRunValue(root, entry.OriginalLocation, entry.Key, view64);
    if (entry.Location == LOCATION_SERVICE) return DisableServiceAutostart(entry.Arguments);
    return ERR_UNKNOWN_LOCATION;
}

int32_t AutoRunData::RestoreOrigin(const _AUTORUN_ENTRY_T& entry)
{
    std::wstring subfolder;
    if (StoreSubfolderOf(entry, subfolder)) return RestoreStartupFile(entry.OriginalLocation, entry.Key, subfolder);
    HKEY root = nullptr;
    bool view64 = false;
    if (RunKeyOf(entry.Location, root, view64))
        return SetRunValue(root, entry.OriginalLocation, entry.Key, entry.Command, view64);
    if (entry.Location == LOCATION_SERVICE) return EnableServiceAutostart(entry.Arguments);
    return ERR_NOT_FOUND;
}

int32_t AutoRunData::DeleteRunValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                                    bool view64)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_SET_VALUE | RunKeyViewFlag(view64), key.put()) != ERROR_SUCCESS)
        return ERR_RUN_KEY_OPEN_FOR_DELETE;
    // A value that is already gone counts as removed.
    RegDeleteValueW(key.get(), valueName.c_str());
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
                                     const std::wstring& subfolder, bool replaceStoredCopy)
{
    try {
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

        const std::wstring stored = target + L"\\" + fileName;
        if (!replaceStoredCopy && Exists(stored)) return ERR_ALREADY_IN_STORE;
        if (!MoveWithoutLinks(folder, fileName, target)) return ERR_STORE_MOVE_FAILED;
        return 1;
    } catch (...) {
        return ERR_STORE_MOVE_EXCEPTION;
    }
}

int32_t AutoRunData::RestoreStartupFile(const std::wstring& folder, const std::wstring& fileName,
                                        const std::wstring& subfolder)
{
    try {
        std::wstring store = AppDataFolder();
        if (store.empty()) return ERR_APPDATA_FOLDER_UNKNOWN;
        for (const wchar_t* level : kStoreLevels) store += level;
        const std::wstring source = store + L"\\" + subfolder;
        if (!IsFolder(source)) return ERR_STORE_SUBFOLDER_MISSING;
        // A Startup folder may hold subfolders as well as files; either is stored whole.
        const std::wstring stored = source + L"\\" + fileName;
        if (!Exists(stored)) return ERR_STORED_FILE_MISSING;

        const std::wstring origin = folder + L"\\" + fileName;
        if (Exists(origin)) {
            // The origin has an item of that name again: it wins over the stored copy.
            DeleteStoredCopy(stored);
            return 1;
        }
        if (!MoveWithoutLinks(source, fileName, folder)) return ERR_RESTORE_MOVE_FAILED;
        return 1;
    } catch (...) {
        return ERR_RESTORE_EXCEPTION;
    }
}

int32_t AutoRunData::DisableServiceAutostart(const std::wstring& serviceName)
{
    return SetServiceStartType(serviceName, SERVICE_DEMAND_START);
}

int32_t AutoRunData::EnableServiceAutostart(const std::wstring& serviceName)
{
    return SetServiceStartType(serviceName, SERVICE_AUTO_START);
}
