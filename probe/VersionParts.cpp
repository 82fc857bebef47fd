#include "VersionParts.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint16_t DecimalValue(std::string_view digits)
{
    std::uint16_t value = 0;
    for (char c : digits) value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
    return value;
}

std::uint32_t ComparableValue(const VersionParts& v)
{
    return std::uint32_t{v.major} * 65536u + std::uint32_t{v.minor} * 256u + v.release;
}

// Exactly the pattern's length, a digit wherever the pattern holds 'd' and
// the pattern's own character everywhere else.
bool MatchesVersionPattern(std::string_view text, std::string_view pattern)
{
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? !IsDigit(text[i]) : text[i] != pattern[i]) return false;
    }
    return true;
}

// Both forms share major, minor and release; only the longer one has a build.
bool ParseVersionText(std::string_view text, std::string_view pattern, VersionParts& out)
{
    if (!MatchesVersionPattern(text, pattern)) return false;
    out.major = DecimalValue(text.substr(0, 1));
    out.minor = DecimalValue(text.substr(2, 1));
    out.release = DecimalValue(text.substr(4, 2));
    out.build = text.size() > 7 ? DecimalValue(text.substr(7)) : 0;
    return true;
}

}  // namespace

bool ParseRunningVersion(std::string_view text, VersionParts& out)
{
    return ParseVersionText(text, "d.d.dd.dddd", out);
}

bool ParseAnsweredVersion(std::string_view text, VersionParts& out)
{
    return ParseVersionText(text, "d.d.dd", out);
}

bool IsNewerVersion(const VersionParts& current, const VersionParts& newest)
{
    return ComparableValue(current) < ComparableValue(newest);
}
