#include "CaseMap.h"

#include <windows.h>
#include <cwchar>

namespace cl {

std::wstring UpperCase(std::wstring_view text)
{
    std::wstring s(text);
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

}  // namespace cl
