#pragma once
// A program's version as four numbers, as its file's version information
// holds it: major, minor, release, build.
#include <cstdint>

struct VersionParts {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;

    bool operator==(const VersionParts&) const = default;
};
