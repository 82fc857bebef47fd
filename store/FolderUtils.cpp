// The folder and profile utilities and the joining of name lists.
#include "FolderUtils.h"

#include <windows.h>

#include <algorithm>

#include "CaseMap.h"
#include "Definitions.h"
#include "PathChecks.h"
#include "Unique.h"

namespace {
constexpr wchar_t kProfilePlaceholder[] = L"%USERPROFILE%";
constexpr DWORD kExpandChars = 512;
}  // namespace

int ListFolderFiles(const std::wstring& folder, std::list<std::wstring>& names)
{
    // An empty folder name is reported as not found and never turned into a bare "\*.*" search.
    if (folder.empty()) return ERROR_PATH_NOT_FOUND;
    // A folder named by an origin may point at another host or a device:
    // listing it would make this process authenticate or connect there.
    if (IsRemoteOrDevicePath(folder)) return ERROR_BAD_PATHNAME;
    const wchar_t last = folder.back();
    // A separator is added only when one is missing: "C:\Startup" becomes "C:\Startup\*.*", and
    // "C:" becomes "C:*.*".
    const bool separated = last == L':' || last == L'\\' || last == L'/';
    const std::wstring pattern = folder + (separated ? L"*.*" : L"\\*.*");

    WIN32_FIND_DATAW data;
    cl::UniqueFind search(FindFirstFileW(pattern.c_str(), &data));
    // When FindFirstFileW leaves no error code, ERROR_PATH_NOT_FOUND stands in, so a failed search
    // never returns 0.
    if (!search) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND);
    do {
        const std::wstring name = data.cFileName;
        // Lower-casing the name skips desktop.ini in any letter case.
        if (name == L"." || name == L".." || cl::LowerCase(name) == L"desktop.ini") continue;
        names.push_back(name);
    } while (FindNextFileW(search.get(), &data));
    return 0;
}

std::wstring ExpandProfilePath(const std::wstring& text, const std::wstring& profileDir)
{
    std::wstring path = text;
    // The placeholder is found case-insensitively in an upper-cased copy, and only its first
    // occurrence is replaced.
    const std::size_t at = cl::UpperCase(text).find(kProfilePlaceholder);
    if (at != std::wstring::npos) path.replace(at, wcslen(kProfilePlaceholder), profileDir);

    wchar_t expanded[kExpandChars] = {};
    const DWORD needed = ExpandEnvironmentStringsW(path.c_str(), expanded, kExpandChars);
    // needed counts the terminating NUL, so a value above 512 means the buffer was too small; that
    // case and 0 (failure) keep the unexpanded path.
    return needed != 0 && needed <= kExpandChars ? std::wstring(expanded) : path;
}

void JoinMultiString(wchar_t* output, int capacity, const wchar_t* names)
{
    if (!output || capacity <= 0) return;
    std::wstring joined;
    // Walks the names one after another and stops at the empty name that ends the list. A null
    // list gives an empty output. For example, "A\0B\0\0" becomes "A&&&B".
    for (const wchar_t* name = names; name && *name; name += wcslen(name) + 1) {
        if (name != names) joined += DEPENDENCY_SEPARATOR;
        joined += name;
    }
    // The cut at capacity - 1 leaves room for the NUL, and it may fall in the middle of a name.
    const std::size_t n = std::min(joined.size(), static_cast<std::size_t>(capacity - 1));
    std::copy(joined.begin(), joined.begin() + n, output);
    output[n] = L'\0';
}
