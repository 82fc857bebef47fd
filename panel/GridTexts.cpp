#include "GridTexts.h"

#include "AccountUtils.h"
#include "CommandLineUtils.h"
#include "PathChecks.h"
#include "Vendor.h"

std::wstring SidToAccountName(const std::wstring& sid)
{
    std::wstring domain;
    std::wstring user;
    // Wine converts an empty text into a SID; an empty UserID is a machine-wide entry.
    if (sid.empty() || !SidStringToAccount(sid, domain, user)) return L" ";
    return domain.empty() ? user : domain + L"\\" + user;
}

std::wstring LocationText(int32_t location)
{
    switch (static_cast<uint32_t>(location)) {
    case 1:
    case 2:
        return L"Startmenu";
    case 3:
    case 8:
        return L"Service";
    case 4:
    case 5:
    case 6:
    case 7:
        return L"Registry";
    default:
        return L"-";
    }
}

void GridTextCache::StartFill()
{
    const auto empty = [](const auto& item) { return item.second.empty(); };
    std::erase_if(m_VendorByCommand, empty);
    std::erase_if(m_VendorByProgram, empty);
}

const std::wstring& GridTextCache::Vendor(const std::wstring& command)
{
    auto found = m_VendorByCommand.find(command);
    if (found != m_VendorByCommand.end()) return found->second;
    const std::wstring program = ExtractExecutablePath(command);
    auto byProgram = m_VendorByProgram.find(program);
    if (byProgram == m_VendorByProgram.end()) {
        // A program that is not there has no vendor. Every fill asks again
        // for such programs, and reading attributes costs less than the
        // failed open that would find it missing.
        byProgram = m_VendorByProgram
                        .emplace(program, NamesExistingFile(program) ? GetVendor(L"\"" + program + L"\"") : L"")
                        .first;
    }
    return m_VendorByCommand.emplace(command, byProgram->second).first->second;
}

const std::wstring& GridTextCache::AccountName(const std::wstring& sid)
{
    auto found = m_Accounts.find(sid);
    if (found == m_Accounts.end()) found = m_Accounts.emplace(sid, SidToAccountName(sid)).first;
    return found->second;
}
