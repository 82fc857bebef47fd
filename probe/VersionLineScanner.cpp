/*
 * Collects received characters into the current line and examines each line ended by CR for the
 * version marker.
 */
#include "VersionLineScanner.h"

#include <string_view>

#include "Definitions.h"

namespace {
constexpr std::size_t kAnsweredVersionLength = 6;   // "d.d.dd"
}

bool VersionLineScanner::Feed(const char* data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char c = data[i];
        if (c == '\r') {
            EndLine();
        } else if (c == '\n') {
            // dropped wherever it stands
        } else if (length_ < kMaxLineLength) {
            line_[length_++] = c;
        } else {
            // The character that overflows is dropped together with the line so far.
            length_ = 0;
        }
    }
    return found_;
}

void VersionLineScanner::EndLine()
{
    const std::string_view line(line_, length_);
    length_ = 0;
    const std::size_t at = line.find(VERSION_RESPONSE_MARKER);
    if (at == std::string_view::npos) return;
    // The marker may stand anywhere in the line, and only the six characters after it are parsed,
    // so "1.2.03" followed by more text still gives 1.2.3.
    const std::string_view rest = line.substr(at + std::string_view(VERSION_RESPONSE_MARKER).size());
    if (rest.size() < kAnsweredVersionLength) return;
    VersionParts version;
    if (!ParseAnsweredVersion(rest.substr(0, kAnsweredVersionLength), version)) return;
    version_ = version;
    found_ = true;
}
