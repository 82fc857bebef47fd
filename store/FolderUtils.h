#pragma once
// Free functions around the autostart origins: folder listing, profile path
// expansion and dependency lists. Stateless, re-entrant, built into both
// programs.
#include <list>
#include <string>

// The names of a folder's entries except ".", ".." and desktop.ini: 0, or a
// non-zero error number when the folder cannot be searched. Remote and device
// folders (\\server\..., \\.\...) are never searched.
int ListFolderFiles(const std::wstring& folder, std::list<std::wstring>& names);

// The text with its first %USERPROFILE% replaced by profileDir, then its
// environment variables expanded with the process's own environment.
std::wstring ExpandProfilePath(const std::wstring& text, const std::wstring& profileDir);

// Joins a double-NUL-terminated name list with DEPENDENCY_SEPARATOR into
// output (capacity in characters, NUL included).
void JoinMultiString(wchar_t* output, int capacity, const wchar_t* names);
