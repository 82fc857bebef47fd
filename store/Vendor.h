#pragma once
// The vendor of a program: the signer of its Authenticode signature, else the
// CompanyName of its version information. Stateless, re-entrant, built into
// both programs.
#include <string>

// The vendor of the program a command line starts: the signer's name, else
// the version information's CompanyName; "" when none is found. Remote and
// device paths are never opened; files are opened sharing reads.
std::wstring GetVendor(const std::wstring& commandLine);
std::wstring GetSignerName(const std::wstring& file);
std::wstring GetCompanyName(const std::wstring& file);
