#pragma once
// The version check's reading of a program version from text (the tool's
// first argument and the server's answer line), and its comparison.
#include <string_view>

#include "FileVersion.h"

// "d.d.dd.dddd" (the running version on the command line). Leaves out
// untouched and returns false when text does not match.
bool ParseRunningVersion(std::string_view text, VersionParts& out);

// "d.d.dd" (the newest version in the server's answer); build stays 0.
bool ParseAnsweredVersion(std::string_view text, VersionParts& out);

// Compares major, minor and release only; the build takes no part.
bool IsNewerVersion(const VersionParts& current, const VersionParts& newest);
