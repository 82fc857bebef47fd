#pragma once
// Text helpers shared by every program: locale-aware case mapping (as
// CharUpperBuffW / CharLowerBuffW do), the C run time's case-insensitive
// comparison, white space, decimal numbers, and bounded copies into fixed
// UTF-16 arrays.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cl {

std::wstring UpperCase(std::wstring_view text);
std::wstring LowerCase(std::wstring_view text);
// True when both texts are equal without regard to case (_wcsicmp).
bool SameTextNoCase(const wchar_t* a, const wchar_t* b);
// Strips every leading and trailing character of code 0x20 or below.
std::wstring Trim(std::wstring_view text);
// Blank, tab, line feed, vertical tab, form feed or carriage return.
bool IsWhiteSpace(wchar_t c);
// The whole text as a signed decimal number that fits 32 bits; false (and out
// unchanged) for an empty text, trailing characters or an overflow.
bool ParseDecimal(const wchar_t* text, std::int32_t& out);

// Copies text with its NUL into dst when it fits; otherwise dst becomes empty
// and the result is false. Never writes past N.
template <std::size_t N>
bool CopyText(wchar_t (&dst)[N], std::wstring_view text)
{
    if (text.size() >= N) { dst[0] = L'\0'; return false; }
    text.copy(dst, text.size());
    dst[text.size()] = L'\0';
    return true;
}

}  // namespace cl
