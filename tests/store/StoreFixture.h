#pragma once
// Helpers for tests of AutoRunData: records made field by field, and a
// fixture that starts and ends each test with no registry store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AutoRunData.h"

using Entry = AutoRunData::_AUTORUN_ENTRY_T;

Entry MakeEntry(int32_t location, const std::wstring& key, const std::wstring& userId = L"",
                const std::wstring& command = L"");
// Every field of two records equal (Index included unless told otherwise).
void ExpectSameEntry(const Entry& a, const Entry& b, bool compareIndex = true);

// Path of the store below HKEY_LOCAL_MACHINE, in the 32-bit view.
std::wstring StoreKey();
void DeleteStore();
// The managed keys a fresh load of the store gives, in order.
std::vector<std::wstring> StoredKeys();

// Saves the list into the store as the store's first design and the builds
// before this one save it: "CrashDetect" 1 and "ID" the target copy, the
// entries numbered from 0, the 200 section numbers after them erased,
// "CrashDetect" 0. An empty list makes no copy.
void FirstDesignSave(const std::vector<Entry>& entries);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteStore(); }
    void TearDown() override;
};
