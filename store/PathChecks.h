#pragma once
// Checks for paths that come from autostart origins: texts any user can
// write, which the service nevertheless opens with its own rights.
#include <string>
#include <string_view>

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
