#include "PathChecks.h"

#include <windows.h>

namespace {
bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }
}  // namespace

bool IsRemoteOrDevicePath(std::wstring_view path)
{
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) return true;
    return path.size() >= 4 && IsSlash(path[0]) && path[1] == L'?' && path[2] == L'?' && IsSlash(path[3]);
}

bool NamesExistingFile(const std::wstring& path)
{
    if (path.empty() || IsRemoteOrDevicePath(path)) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

cl::UniqueFile OpenForReading(const std::wstring& path)
{
    if (path.empty() || IsRemoteOrDevicePath(path)) return cl::UniqueFile();
    cl::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (file && GetFileType(file.get()) != FILE_TYPE_DISK) file.reset();
    return file;
}
