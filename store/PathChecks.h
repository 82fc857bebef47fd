#pragma once
// Checks for paths that come from autostart origins: texts any user can
// write, which the service nevertheless opens with its own rights.
#include <string>
#include <string_view>
#include <vector>

#include "Unique.h"

// True for UNC and device paths (\\server\..., \\.\..., \\?\..., \??\...).
// Touching such a path can make the caller authenticate to another host or
// connect to a pipe, so they are never probed or opened.
bool IsRemoteOrDevicePath(std::wstring_view path);

// True when path names an existing entry that is not a plain folder (a
// reparse point counts without being followed). Never true for a remote or
// device path.
bool NamesExistingFile(const std::wstring& path);

// Opens a local disk file for reading, sharing reads, at identification
// level only; invalid for remote or device paths and anything but disk files.
cl::UniqueFile OpenForReading(const std::wstring& path);

// The one form in which paths are compared: full, long names, no trailing
// separator (a root keeps its own), and the \\?\ or \\?\UNC\ prefix of a
// final path (or the \??\ of a link's target) taken off. Parts that do not
// exist keep the names given.
std::wstring CanonicalPath(const std::wstring& path);
bool SamePath(const std::wstring& a, const std::wstring& b);
// Names compared as the file system compares them: ordinal, without regard
// to case over all of Unicode (not the C library's ASCII-only folding).
bool SameName(const std::wstring& a, const std::wstring& b);

// Whether a link owned by this account (a SID string) may lie on a path the
// service moves through: only accounts that no user can act as own one
// (Administrators, SYSTEM, TrustedInstaller).
bool IsTrustedLinkOwner(const std::wstring& ownerSid);
// Whether a link with this security descriptor may be followed: owned by one
// of those accounts, and its access list lets nobody else change it (no
// entry that applies to the link itself allows another account to write,
// delete, or change its access list or owner). No access list at all lets
// everyone change it.
bool IsTrustedLink(const void* securityDescriptor);

// What a link tells about itself: its security descriptor (self-relative,
// owner and access list) and where it leads (a full path, or one relative to
// the link's folder).
struct LinkFacts {
    std::vector<unsigned char> security;
    std::wstring target;
};
// Reads the link that a handle opened without following it; false when the
// handle holds no link that leads to a path, or it cannot be read. Tests
// replace it: Wine can neither give a link an owner nor open the link itself.
using ReadLinkFn = bool (*)(HANDLE link, LinkFacts& facts);
extern ReadLinkFn ReadLink;
// The target a junction's or a symbolic link's reparse data names (as the
// file system returns it); false for other kinds of data or data cut short.
bool LinkTargetFromReparseData(const void* data, size_t size, std::wstring& target);

// What OpenItem found: nothing of that name, a file, a folder, or anything
// else (a link, or an item that cannot be opened as asked).
enum class ItemKind { None, File, Folder, Other };

// A folder that the service may move items into or out of with its own
// rights. The path is walked from its root one name at a time; a link on the
// way is followed only when IsTrustedLink allows it, so no user can send a
// move elsewhere. Every folder on the way stays open, without delete
// sharing, for the object's life: none can be renamed, deleted or replaced
// by a link between the check and the move. A link followed is checked while
// held open without write and delete sharing, and stays held so for the
// object's life: it cannot change between the check and the move.
class CheckedFolder {
public:
    // access: what the folder's own handle needs (for a rename into it,
    // FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY). Invalid when refused.
    CheckedFolder(const std::wstring& path, DWORD access);
    explicit operator bool() const { return static_cast<bool>(folder_); }
    HANDLE get() const { return folder_.get(); }
    // Where the folder really is, in canonical form.
    const std::wstring& Path() const { return path_; }

    // Opens the item name (a plain name, no separator) in the folder, itself
    // never followed as a link, without delete sharing: it stays what it was
    // found to be while item holds it. item is invalid unless the result is
    // File or Folder.
    ItemKind OpenItem(const std::wstring& name, DWORD access, cl::UniqueFile& item) const;

private:
    // Walks path from its root. Returns the path to walk instead when a link
    // that may be followed was met, else "" (folder_ set when it passed).
    std::wstring Walk(const std::wstring& path, DWORD access);

    std::vector<cl::UniqueFile> held_;
    std::vector<cl::UniqueFile> links_;   // the links followed, held unchangeable
    cl::UniqueFile folder_;
    std::wstring path_;
};
