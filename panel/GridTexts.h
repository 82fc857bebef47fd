#pragma once
// The texts of the entry grid's User, Type and Vendor columns.
#include <cstdint>
#include <string>
#include <unordered_map>

// "DOMAIN\user" (or "user" when there is no domain) of a SID string on the
// local machine; one blank when the string is no SID or names no account.
std::wstring SidToAccountName(const std::wstring& sid);

// "Startmenu", "Service", "Registry" or "-" for an entry's origin code.
std::wstring LocationText(int32_t location);

// Vendors and account names for the grid's rebuilds. The vendor check reads
// the program's signature and version information, and the account lookup
// asks the security database: each is done once per program path or SID for
// the panel's run, so a rebuild or a keystroke in the option editor costs
// only lookups here. An empty vendor is kept for one fill only: the program
// may be away for a while (a Startup item's file lies in the service's store
// while it is managed). Main thread only.
class GridTextCache {
public:
    // At the start of each fill: empty vendors are looked up again.
    void StartFill();
    const std::wstring& Vendor(const std::wstring& command);
    const std::wstring& AccountName(const std::wstring& sid);

private:
    std::unordered_map<std::wstring, std::wstring> m_VendorByCommand;
    std::unordered_map<std::wstring, std::wstring> m_VendorByProgram;
    std::unordered_map<std::wstring, std::wstring> m_Accounts;
};
