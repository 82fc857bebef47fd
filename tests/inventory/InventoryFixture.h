#pragma once
// Helpers for the inventory tests: files, shortcuts and texts with the test
// folder put in for "@".
#include <windows.h>

#include <string>

#include "TestSupport.h"

// text with every "@" replaced by dir.
std::wstring WithDir(const std::wstring& text, const std::wstring& dir);
// Creates an empty file (and nothing else).
void Touch(const std::wstring& path);
// Writes a shortcut file; true on success.
bool MakeShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                  const std::wstring& workingDir, const std::wstring& description);
using testsupport::CurrentUserSid;
