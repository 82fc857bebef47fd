#pragma once
// Accounts of the local machine: domain\user <-> SID string. Stateless and
// re-entrant.
#include <string>

// "S-1-5-21-..." of domain\user, or "" when unknown or on any failure.
std::wstring AccountToSidString(const std::wstring& domain, const std::wstring& user);

// On success sets domain ("" for accounts without one) and user and returns
// true; on failure both keep their values.
bool SidStringToAccount(const std::wstring& sid, std::wstring& domain, std::wstring& user);
