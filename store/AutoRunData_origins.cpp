// AutoRunData: taking an entry out of its autostart origin and putting it
// back. These take no lock; their callers hold both list locks.
#include "AutoRunData.h"

#include <shlobj.h>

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

bool IsFile(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The service moves files with its full rights through folders that users
// control: a link there could send the file anywhere, so links are never moved
// nor moved through.
bool IsReparsePoint(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool AnyReparsePoint(std::initializer_list<const std::wstring*> paths)
{
    for (const auto* p : paths)
        if (IsReparsePoint(*p)) return true;
    return false;
}

REGSAM ViewFlag(bool view64) { return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

int32_t SetServiceStartType(const std::wstring& serviceName, DWORD startType)
{
    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return ERR_START_TYPE_CHANGE_FAILED;
    cl::UniqueScHandle service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_CHANGE_CONFIG));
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
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_SET_VALUE | ViewFlag(view64), key.put()) != ERROR_SUCCESS)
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
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_SET_VALUE | ViewFlag(view64), key.put()) != ERROR_SUCCESS)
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
        const std::wstring source = folder + L"\\" + fileName;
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
        if (AnyReparsePoint({&source, &folder, &target})) return ERR_STORE_MOVE_FAILED;
        if (!MoveFileExW(source.c_str(), stored.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERR_STORE_MOVE_FAILED;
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
        const std::wstring stored = source + L"\\" + fileName;
        if (!IsFile(stored)) return ERR_STORED_FILE_MISSING;

        const std::wstring origin = folder + L"\\" + fileName;
        if (IsFile(origin)) {
            // The origin has a file of that name again: it wins over the stored copy.
            DeleteFileW(stored.c_str());
            return 1;
        }
        if (AnyReparsePoint({&stored, &source, &folder})) return ERR_RESTORE_MOVE_FAILED;
        if (!MoveFileExW(stored.c_str(), origin.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERR_RESTORE_MOVE_FAILED;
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
