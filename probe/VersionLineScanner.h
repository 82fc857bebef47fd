#pragma once
// Scans the server's answer for the line that names the newest version. The
// answer is not parsed as HTTP: status line, headers and body are all lines.
// A line may span received blocks; CR ends a line, LF is dropped, and a line
// that grows past 510 bytes is thrown away and begun anew. A line that is
// never ended by CR is never examined.
#include <cstddef>

#include "VersionParts.h"

class VersionLineScanner {
public:
    static constexpr std::size_t kMaxLineLength = 510;

    // Walks one received block. Returns true once a version line has been
    // found; the caller then stops receiving. A later version line in the
    // same block replaces an earlier one.
    bool Feed(const char* data, std::size_t count);

    bool Found() const { return found_; }
    // Major, minor and release of the version found; build is 0.
    const VersionParts& Version() const { return version_; }

private:
    void EndLine();

    char line_[kMaxLineLength] = {};
    std::size_t length_ = 0;
    bool found_ = false;
    VersionParts version_;
};
