// The account utilities: domain\user <-> SID string on the local machine.
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "AccountUtils.h"
#include "Unique.h"

namespace {
// The fixed buffer sizes limit the names these lookups can return; a longer domain or user name
// makes the lookup fail, and the functions then return "" or false.
constexpr DWORD kDomainChars = 128;
constexpr DWORD kNameChars = 260;
}  // namespace

std::wstring AccountToSidString(const std::wstring& domain, const std::wstring& user)
{
    const std::wstring account = domain + L"\\" + user;
    wchar_t referencedDomain[kDomainChars] = {};
    // The first lookup passes no SID buffer and only learns the size it needs. Its failure is
    // expected and ignored; a sidSize still 0 means the account could not be resolved.
    DWORD sidSize = 0;
    DWORD domainChars = kDomainChars;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sidSize, referencedDomain, &domainChars, &use);
    if (sidSize == 0) return L"";
    cl::UniqueLocal sid(LocalAlloc(LMEM_ZEROINIT, sidSize));
    if (!sid) return L"";
    // The first call may have rewritten domainChars, so it is reset to the buffer's full size
    // before the real lookup.
    domainChars = kDomainChars;
    if (!LookupAccountNameW(nullptr, account.c_str(), sid.get(), &sidSize, referencedDomain, &domainChars, &use))
        return L"";
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid.get(), &text)) return L"";
    // The returned wstring is built from text before owner's destructor runs at the end of the
    // function.
    cl::UniqueLocal owner(text);
    return text;
}

bool SidStringToAccount(const std::wstring& sidText, std::wstring& domain, std::wstring& user)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return false;
    cl::UniqueLocal owner(sid);
    wchar_t name[kNameChars] = {};
    wchar_t referencedDomain[kNameChars] = {};
    DWORD nameChars = kNameChars;
    DWORD domainChars = kNameChars;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameChars, referencedDomain, &domainChars, &use)) return false;
    // An account without a domain reports a domain length of 0, and domain is then set to ""
    // rather than read from the buffer.
    domain = domainChars == 0 ? L"" : referencedDomain;
    user = name;
    return true;
}
