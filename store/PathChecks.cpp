#include "PathChecks.h"

#include <windows.h>
#include <sddl.h>
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool StartsWith(const std::wstring& text, std::wstring_view prefix, bool ignoreCase = false)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const wchar_t a = text[i], b = prefix[i];
        if (a != b && !(ignoreCase && std::towupper(a) == std::towupper(b))) return false;
    }
    return true;
}

// The accounts no user can act as (Administrators, SYSTEM, TrustedInstaller).
const wchar_t* const kTrustedOwners[] = {
    L"S-1-5-32-544",
    L"S-1-5-18",
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

// More than this many links on one path is a loop, or meant to wear us out.
constexpr int kMostLinks = 32;
// Held folders and items share everything but deletion: no one can rename,
// delete or replace them while we hold them.
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A link being checked shares reading only: no one can write it (change its
// target or its attributes) or delete it while it is held, and the open fails
// while someone else holds it for that.
constexpr DWORD kLinkSharing = FILE_SHARE_READ;

// What lets an account change a link in place, or replace it.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER | DELETE |
                                GENERIC_WRITE | GENERIC_ALL;

bool IsTrustedSid(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text)) return false;
    const cl::UniqueLocal owner(text);
    return IsTrustedLinkOwner(text);
}

// The length of the root of a full path: 3 for "C:\", up to the end of the
// share for "\\host\share", through the backslash after "\\?\Volume{...}";
// 0 when there is none this code knows (device paths among them).
size_t RootLength(const std::wstring& path)
{
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
    if (!StartsWith(path, L"\\\\")) return 0;
    if (StartsWith(path, L"\\\\.\\")) return 0;
    if (StartsWith(path, L"\\\\?\\")) {
        const size_t end = path.find(L'\\', 4);
        return end == std::wstring::npos ? 0 : end + 1;
    }
    const size_t host = path.find(L'\\', 2);
    if (host == std::wstring::npos || host == 2) return 0;
    const size_t share = path.find(L'\\', host + 1);
    if (share == host + 1) return 0;
    return share == std::wstring::npos ? path.size() : share;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// "\\?\C:\x" and "\??\C:\x" become "C:\x", "\\?\UNC\host\share" becomes
// "\\host\share"; a volume named by its GUID keeps the prefix.
std::wstring WithoutFinalPrefix(std::wstring path)
{
    if (StartsWith(path, L"\\??\\")) path[1] = L'\\';
    if (StartsWith(path, L"\\\\?\\UNC\\", true)) return L"\\" + path.substr(7);
    if (StartsWith(path, L"\\\\?\\") && path.size() >= 6 && std::iswalpha(path[4]) && path[5] == L':')
        return path.substr(4);
    return path;
}

// Calls a path function of the kind that returns the length it needs when
// the buffer is too small; "" on failure.
template <class Fn>
std::wstring CallForPath(Fn fn)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = fn(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return L"";
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n);
    }
    return L"";
}

// The long names of as much of a full path as exists, the rest as given.
std::wstring LongNames(const std::wstring& path)
{
    std::wstring expanded = CallForPath([&](wchar_t* b, DWORD n) { return GetLongPathNameW(path.c_str(), b, n); });
    if (!expanded.empty()) return WithoutFinalPrefix(expanded);
    const size_t root = RootLength(path);
    const size_t cut = path.find_last_of(L'\\');
    if (root == 0 || cut == std::wstring::npos || cut < root || cut + 1 >= path.size()) return path;
    const std::wstring parent = cut + 1 == root ? path.substr(0, root) : path.substr(0, cut);
    return Join(LongNames(parent), path.substr(cut + 1));
}

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    const size_t keep = std::max<size_t>(RootLength(path), 1);
    while (path.size() > keep && IsSlash(path.back())) path.pop_back();
    return path;
}

// Where an open handle really is, in canonical form (a final path is full
// and long already); "" when unknown.
std::wstring FinalPath(HANDLE h)
{
    return WithoutTrailingSeparators(WithoutFinalPrefix(CallForPath([&](wchar_t* b, DWORD n) {
        return GetFinalPathNameByHandleW(h, b, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    })));
}

// Whether a handle's final path is the place named by folder (canonical
// already) and a name in it; the name is looked up only when it may be short.
bool IsReachedAs(const std::wstring& final, const std::wstring& named)
{
    return !final.empty() && (SameName(final, named) || SameName(final, CanonicalPath(named)));
}

cl::UniqueFile OpenNotFollowed(const std::wstring& path, DWORD access, DWORD sharing = kHoldSharing)
{
    return cl::UniqueFile(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, sharing, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
}

bool AttributesOf(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag)
{
    return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof(tag)) != FALSE;
}

bool IsLink(const FILE_ATTRIBUTE_TAG_INFO& tag)
{
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// A name inside one folder: no separator, no wildcard, not "." or "..".
bool IsPlainName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:*?") == std::wstring::npos;
}

// The start of the reparse data of a junction (mount point) or a symbolic link.
struct LinkReparseData {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
};

bool ReadLinkItself(HANDLE link, LinkFacts& facts)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(link, tag) || !IsLink(tag)) return false;

    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    cl::UniqueLocal sdOwner(sd);
    if (!sd || !IsValidSecurityDescriptor(sd)) return false;
    const auto* bytes = static_cast<const unsigned char*>(sd);

    std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                         &got, nullptr) ||
        !LinkTargetFromReparseData(buffer.data(), got, facts.target))
        return false;
    facts.security.assign(bytes, bytes + GetSecurityDescriptorLength(sd));
    return true;
}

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

std::wstring CanonicalPath(const std::wstring& path)
{
    std::wstring p = WithoutFinalPrefix(path);
    if (p.empty()) return p;
    // A path that keeps its \\?\ prefix is taken literally, as the system does.
    if (!StartsWith(p, L"\\\\?\\")) {
        const std::wstring full =
            CallForPath([&](wchar_t* b, DWORD n) { return GetFullPathNameW(p.c_str(), n, b, nullptr); });
        if (!full.empty()) p = full;
    }
    return WithoutTrailingSeparators(LongNames(p));
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return SameName(CanonicalPath(a), CanonicalPath(b));
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsTrustedLinkOwner(const std::wstring& ownerSid)
{
    return std::any_of(std::begin(kTrustedOwners), std::end(kTrustedOwners),
                       [&](const wchar_t* trusted) { return ownerSid == trusted; });
}

bool IsTrustedLink(const void* securityDescriptor)
{
    auto* sd = const_cast<void*>(securityDescriptor);
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!sd || !IsValidSecurityDescriptor(sd) || !GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
        !IsTrustedSid(owner) || !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        return false;
    if (!present || !dacl) return false;   // no access list: everyone may change it
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;   // applies to what the link's folder holds, not to it
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            if ((allowed->Mask & kChangeRights) && !IsTrustedSid(&allowed->SidStart)) return false;
            break;
        }
        case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Forms a file's list does not use: whom they allow is not read, so they count as anyone.
            if (static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask & kChangeRights) return false;
            break;
        default:
            break;   // denials and audits allow nothing
        }
    }
    return true;
}

bool LinkTargetFromReparseData(const void* data, size_t size, std::wstring& target)
{
    if (size < sizeof(LinkReparseData)) return false;
    const auto* bytes = static_cast<const BYTE*>(data);
    LinkReparseData head;
    memcpy(&head, bytes, sizeof(head));
    size_t names = sizeof(head);
    bool relative = false;
    if (head.tag == IO_REPARSE_TAG_SYMLINK) {
        ULONG flags = 0;
        if (size < names + sizeof(flags)) return false;
        memcpy(&flags, bytes + names, sizeof(flags));
        relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
        names += sizeof(flags);
    } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return false;
    }
    if (head.substituteLength == 0 || head.substituteLength % sizeof(wchar_t) != 0 ||
        names + head.substituteOffset + head.substituteLength > size)
        return false;
    std::wstring text(head.substituteLength / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes + names + head.substituteOffset, head.substituteLength);
    // A relative target must not pass for a full one, nor a full one for relative.
    if (relative != (RootLength(WithoutFinalPrefix(text)) == 0)) return false;
    target = text;
    return true;
}

ReadLinkFn ReadLink = ReadLinkItself;

CheckedFolder::CheckedFolder(const std::wstring& path, DWORD access)
{
    std::wstring next = CanonicalPath(path);
    for (int links = 0; links <= kMostLinks && !next.empty(); ++links) next = Walk(next, access);
    if (!next.empty()) {
        held_.clear();
        links_.clear();
        folder_.reset();
    }
}

std::wstring CheckedFolder::Walk(const std::wstring& path, DWORD access)
{
    held_.clear();
    folder_.reset();
    path_.clear();
    const size_t rootLength = RootLength(path);
    if (rootLength == 0) return L"";
    std::vector<std::wstring> names;
    for (size_t start = rootLength; start < path.size();) {
        const size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (!std::all_of(names.begin(), names.end(), IsPlainName)) return L"";

    // The root is where the system says the drive or share is.
    cl::UniqueFile handle = OpenNotFollowed(Join(path.substr(0, rootLength), L""), 0);
    std::wstring reached = handle ? FinalPath(handle.get()) : L"";
    if (reached.empty()) return L"";
    for (size_t i = 0; i < names.size(); ++i) {
        held_.push_back(std::move(handle));
        const std::wstring candidate = Join(reached, names[i]);
        handle = OpenNotFollowed(candidate, 0);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!handle || !AttributesOf(handle.get(), tag)) return L"";
        const std::wstring final = FinalPath(handle.get());
        if (!IsLink(tag) && IsReachedAs(final, candidate)) {
            if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return L"";
            reached = final;
            continue;
        }
        // A link, or a name that led somewhere else (how Wine shows a link).
        // The handle just opened keeps the link in place while it is read.
        LinkFacts facts;
        cl::UniqueFile link = OpenNotFollowed(candidate, READ_CONTROL, kLinkSharing);
        if (!link || !ReadLink(link.get(), facts) || facts.security.empty() || !IsTrustedLink(facts.security.data()))
            return L"";
        links_.push_back(std::move(link));
        std::wstring next = WithoutFinalPrefix(facts.target);
        if (next.empty()) return L"";
        if (RootLength(next) == 0) {
            // Relative to the link's folder, or with a leading backslash to its root.
            next = IsSlash(next.front()) ? Join(reached.substr(0, RootLength(reached)), next.substr(1))
                                         : Join(reached, next);
        }
        for (size_t j = i + 1; j < names.size(); ++j) next = Join(next, names[j]);
        return CanonicalPath(next);
    }
    // The folder's own handle, with the access asked for: the one just held
    // keeps the name on the same folder.
    held_.push_back(std::move(handle));
    cl::UniqueFile folder = OpenNotFollowed(reached, access);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!folder || !AttributesOf(folder.get(), tag) || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !SameName(FinalPath(folder.get()), reached))
        return L"";
    folder_ = std::move(folder);
    path_ = reached;
    return L"";
}

ItemKind CheckedFolder::OpenItem(const std::wstring& name, DWORD access, cl::UniqueFile& item) const
{
    item.reset();
    if (!folder_ || !IsPlainName(name)) return ItemKind::Other;
    const std::wstring path = Join(path_, name);
    cl::UniqueFile opened = OpenNotFollowed(path, access);
    if (!opened) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ItemKind::None : ItemKind::Other;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The item itself is never a link, whoever made it.
    if (!AttributesOf(opened.get(), tag) || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsReachedAs(FinalPath(opened.get()), path))
        return ItemKind::Other;
    item = std::move(opened);
    return tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? ItemKind::Folder : ItemKind::File;
}
