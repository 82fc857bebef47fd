/*
 * Case mapping, trimming, white-space tests and strict decimal parsing over UTF-16 text; each
 * function stands alone and none keeps state.
 */
#include "CaseMap.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwchar>

namespace cl {

std::wstring UpperCase(std::wstring_view text)
{
    std::wstring s(text);
    // The copy is mapped in place, so the caller's text is never touched; an empty copy skips the
    // call.
    if (!s.empty()) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

std::wstring LowerCase(std::wstring_view text)
{
    std::wstring s(text);
    if (!s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

bool SameTextNoCase(const wchar_t* a, const wchar_t* b)
{
    return _wcsicmp(a, b) == 0;
}

std::wstring Trim(std::wstring_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] <= 0x20) ++b;
    while (e > b && text[e - 1] <= 0x20) --e;
    return std::wstring(text.substr(b, e - b));
}

bool IsWhiteSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

bool ParseDecimal(const wchar_t* text, std::int32_t& out)
{
    if (!text || !*text) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long v = std::wcstoll(text, &end, 10);
    // Both bounds are needed: wcstoll reads "3000000000" without error, but it exceeds INT32_MAX;
    // for "12x", end stops at the x and the parse fails.
    if (errno != 0 || end == text || *end != L'\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace cl
