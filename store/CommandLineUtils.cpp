// The command-line utilities: program path, shortcut target, expansion with a
// user's environment and a document's open command.
#include "CommandLineUtils.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <userenv.h>

#include <algorithm>
#include <type_traits>

#include "CaseMap.h"
#include "PathChecks.h"
#include "Unique.h"

namespace {

constexpr int kLinkTextChars = 260;
constexpr int kMaxExpandChars = 2048;
constexpr DWORD kClassValueBytes = 520;

// text with its environment references expanded for the user whose token is
// given, as the start expands its command line; unchanged without a token or
// when it cannot be expanded (the start then runs it unexpanded too).
std::wstring ExpandedForUser(const std::wstring& text, HANDLE userToken)
{
    if (!userToken || text.find(L'%') == std::wstring::npos || text.size() >= kMaxExpandChars) return text;
    wchar_t buffer[kMaxExpandChars] = {};
    std::copy(text.begin(), text.end(), buffer);
    return ExpandForUser(buffer, kMaxExpandChars, userToken) ? std::wstring(buffer) : text;
}

// Length of the shortest blank-delimited prefix of text that names an
// existing file, or npos when none does (the whole text counts as a prefix).
// With a user's token each prefix is tested as the start would run it, its
// environment references expanded; the length still counts in text.
std::size_t ExistingFilePrefix(const std::wstring& text, HANDLE userToken = nullptr)
{
    auto exists = [&](std::size_t length) {
        return NamesExistingFile(ExpandedForUser(text.substr(0, length), userToken));
    };
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == L' ' && exists(i)) return i;
    }
    return exists(text.size()) ? text.size() : std::wstring::npos;
}

// Writes text NUL-terminated into a caller buffer of sizeBytes bytes, cut to fit.
void CopyToBuffer(wchar_t* dst, int sizeBytes, const wchar_t* text)
{
    const int chars = sizeBytes / static_cast<int>(sizeof(wchar_t));
    if (!dst || chars <= 0) return;
    const int n = std::min(static_cast<int>(wcslen(text)), chars - 1);
    std::copy(text, text + n, dst);
    dst[n] = L'\0';
}

// The default value of root\path as text; empty when the key or value is
// missing, empty or larger than the buffer allows.
std::wstring ReadDefaultValue(HKEY root, const std::wstring& path)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return L"";
    wchar_t data[kClassValueBytes / sizeof(wchar_t) + 1] = {};   // one more for a value stored unterminated
    DWORD size = kClassValueBytes;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return L"";
    return data;
}

}  // namespace

std::wstring ExtractExecutablePath(const std::wstring& commandLine, HANDLE userToken)
{
    const std::wstring text = cl::UpperCase(cl::Trim(commandLine));
    if (text.empty()) return L"";
    std::wstring path;
    if (text[0] == L'"') {
        const std::size_t close = text.find(L'"', 1);
        path = text.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    } else {
        const std::size_t end = ExistingFilePrefix(text, userToken);
        path = end == std::wstring::npos ? text : text.substr(0, end);
    }
    return userToken ? cl::UpperCase(ExpandedForUser(path, userToken)) : path;
}

bool ResolveShellLink(const std::wstring& linkPath, wchar_t* target, int targetSize, wchar_t* arguments,
                      int argumentsSize, wchar_t* workingDir, int workingDirSize, wchar_t* description,
                      int descriptionSize, int& showCmd)
{
    if (IsRemoteOrDevicePath(linkPath)) return false;
    const HRESULT init = CoInitialize(nullptr);
    bool result = false;
    {
        cl::ComPtr<IShellLinkW> link;
        cl::ComPtr<IPersistFile> file;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       link.put_void())) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())) &&
            SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ))) {
            wchar_t path[kLinkTextChars] = {};
            if (SUCCEEDED(link->GetPath(path, kLinkTextChars, nullptr, SLGP_SHORTPATH))) {
                // The ID list, when the link has one, decides the path.
                cl::UniqueCoTaskMem<std::remove_pointer_t<PIDLIST_ABSOLUTE>> idList;
                if (SUCCEEDED(link->GetIDList(idList.put())) && idList) SHGetPathFromIDListW(idList.get(), path);
                wchar_t text[kLinkTextChars] = {};
                link->GetDescription(text, kLinkTextChars);
                CopyToBuffer(description, descriptionSize, text);
                text[0] = L'\0';
                link->GetArguments(text, kLinkTextChars);
                CopyToBuffer(arguments, argumentsSize, text);
                text[0] = L'\0';
                link->GetWorkingDirectory(text, kLinkTextChars);
                CopyToBuffer(workingDir, workingDirSize, text);

                int show = 0;
                if (SUCCEEDED(link->GetShowCmd(&show))) {
                    showCmd = show;
                    // A remote target is left as the link names it: asking for
                    // its long form would contact the host.
                    wchar_t longPath[kLinkTextChars] = {};
                    if (!IsRemoteOrDevicePath(path) &&
                        GetLongPathNameW(path, longPath, kLinkTextChars) - 1u < kLinkTextChars - 1u)
                        wcscpy(path, longPath);
                    CopyToBuffer(target, targetSize, path);
                    result = true;
                }
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

bool ExpandForUser(wchar_t* buffer, int capacity, HANDLE userToken)
{
    if (!buffer || capacity <= 0 || capacity > kMaxExpandChars) return false;
    wchar_t expanded[kMaxExpandChars] = {};
    if (!ExpandEnvironmentStringsForUserW(userToken, buffer, expanded, kMaxExpandChars)) return false;
    const std::size_t length = wcsnlen(expanded, kMaxExpandChars);
    if (length >= kMaxExpandChars) return false;
    if (length >= static_cast<std::size_t>(capacity)) {
        buffer[0] = L'\0';
        return false;
    }
    std::copy(expanded, expanded + length + 1, buffer);
    return true;
}

std::wstring ResolveOpenCommand(const std::wstring& commandText, const std::wstring& userSid,
                                std::wstring& documentPath, std::wstring& remainder, HANDLE userToken)
{
    const std::wstring text = cl::Trim(commandText);
    std::size_t end = 0;   // where the document path ends in text
    std::wstring path;
    if (!text.empty() && text[0] == L'"') {
        end = text.find(L'"', 1);
        if (end == std::wstring::npos) return L"";
        path = text.substr(1, end - 1);
    } else {
        // The program a command line starts is found the way the scheduler
        // finds it; the last "." decides only when no prefix names a file,
        // since a "." in an argument would pick the wrong document.
        end = ExistingFilePrefix(text, userToken);
        if (end == std::wstring::npos) {
            const std::size_t dot = text.rfind(L'.');
            end = dot == std::wstring::npos ? 0 : dot + 1;
            while (end < text.size() && !cl::IsWhiteSpace(text[end])) ++end;
        }
        path = text.substr(0, end);
    }
    // The type is that of the file the start will open; the path itself is
    // handed on as written, since the start expands the whole command once.
    const std::wstring opened = ExpandedForUser(path, userToken);
    const std::size_t extensionAt = opened.rfind(L'.');
    if (path.empty() || extensionAt == std::wstring::npos) return L"";

    documentPath = path;
    if (end < text.size()) remainder = text.substr(end + 1);   // past the quote or blank
    const std::wstring extension = opened.substr(extensionAt);

    struct Root { HKEY key; std::wstring prefix; };
    const Root roots[] = {{HKEY_USERS, userSid + L"\\SOFTWARE\\Classes\\"},
                          {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\"}};
    for (const Root& root : roots) {
        if (root.key == HKEY_USERS && userSid.empty()) continue;   // no user: no user classes
        const std::wstring className = ReadDefaultValue(root.key, root.prefix + extension);
        if (className.empty()) continue;
        const std::wstring command = ReadDefaultValue(root.key, root.prefix + className + L"\\shell\\open\\command");
        if (!command.empty()) return command;
    }
    return L"";
}
