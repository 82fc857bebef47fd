#pragma once
// A program version as the version check handles it, and the two ways it
// is read from text: the tool's first argument and the server's answer line.
#include <cstdint>
#include <string_view>

struct VersionParts {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;

    bool operator==(const VersionParts&) const = default;
};

// "d.d.dd.dddd" (the running version on the command line). Leaves out
// untouched and returns false when text does not match.
bool ParseRunningVersion(std::string_view text, VersionParts& out);

// "d.d.dd" (the newest version in the server's answer); build stays 0.
bool ParseAnsweredVersion(std::string_view text, VersionParts& out);

// Compares major, minor and release only; the build takes no part.
bool IsNewerVersion(const VersionParts& current, const VersionParts& newest);
