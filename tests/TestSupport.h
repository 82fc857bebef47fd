#pragma once
// Small helpers shared by the test executables.
#include <windows.h>

#include <functional>
#include <string>

#include "TestInput.h"

namespace testsupport {

// The folder that holds the test executables and the programs under test.
std::wstring BinDir();
// Deletes a registry key with everything below it (no error when missing).
void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view = 0);
// Sets a key's access list to read-only or full access for everyone.
bool SetKeyWritable(HKEY root, const std::wstring& path, REGSAM view, bool writable);
// A fresh, empty folder below the prefix's temp folder; removed by RemoveTree.
std::wstring MakeTempDir(const std::wstring& prefix);
void RemoveTree(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// A file's bytes or a folder's whole tree, names sorted; "absent" when missing.
std::string TreeState(const std::wstring& path);
// The store subfolder in which the service keeps taken-over Startup items of
// one kind (the service runs as the test's own user here).
std::wstring StoreSubfolder(const std::wstring& subfolder);
// CreateProcessW for a test's own programs. Under load Wine can lose a new
// process before it has started (the start answers ERROR_INTERNAL_ERROR,
// 1359, and none of the program has run): such a start is made again.
BOOL StartProcess(std::wstring commandLine, DWORD flags, PROCESS_INFORMATION& pi);
// Runs a command line and waits for its end: the full exit code, STILL_ACTIVE
// when it did not end in time, -100 when it could not be started.
DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs);
// The SID string of the user this test runs as.
std::wstring CurrentUserSid();

// An auto-start service that is never started (its program need not exist),
// with no display name (null: Wine then lists none, and accepts any number of
// such services) and the account given (null: LocalSystem). Deleted by
// DeleteTestService; false when it could not be made.
bool CreateTestService(const std::wstring& name, const wchar_t* account);
void DeleteTestService(const std::wstring& name);

// Room for what follows the close of a dialog (or any top-level window that
// hides): on a display without a window manager Wine holds the thread that
// hides a visible top-level window for 2.0 s, where Windows answers at once.
constexpr DWORD kAfterWindowHidesMs = 10000;

// Dispatches this thread's messages until the condition holds or the time is
// up; the result is the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 3000);

}  // namespace testsupport
