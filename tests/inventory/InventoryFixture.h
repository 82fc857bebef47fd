#pragma once
// Helpers for the inventory tests: files, shortcuts and texts with the test
// folder put in for "@".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Names a TEST_P case by the name field of its table row.
struct CaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const { return info.param.name; }
};

#include "TestSupport.h"

// text with every "@" replaced by dir.
std::wstring WithDir(const std::wstring& text, const std::wstring& dir);
// Creates an empty file (and nothing else).
void Touch(const std::wstring& path);
// Writes a shortcut file; true on success.
bool MakeShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                  const std::wstring& workingDir, const std::wstring& description);
using testsupport::CurrentUserSid;

// Registry values a test writes into keys it shares with the prefix; the
// destructor removes the values and every key it had to create.
class ScratchValues {
public:
    ScratchValues() = default;
    ScratchValues(const ScratchValues&) = delete;
    ScratchValues& operator=(const ScratchValues&) = delete;
    ~ScratchValues();
    void Set(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
             DWORD bytes, REGSAM view = 0);
    void SetText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                 DWORD type = REG_SZ, REGSAM view = 0);

private:
    struct Item { HKEY root; std::wstring path; std::wstring name; REGSAM view; std::wstring createdFrom; };
    std::vector<Item> items_;
};
