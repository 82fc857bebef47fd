#pragma once
// Free functions that turn the texts of an autostart entry into what the
// scanner, the scheduler and the panel need: the program path in a command
// line, a shortcut's target, expansion with a user's environment, and a
// document's open command. Stateless and re-entrant.
#include <windows.h>

#include <string>

// The program path at the start of a command line, upper-cased; never fails.
// Remote and device paths are never probed for existence. With a user's
// token, environment references count as the start expands them, in that
// user's environment: each prefix is tested expanded, and the path comes
// back expanded.
std::wstring ExtractExecutablePath(const std::wstring& commandLine, HANDLE userToken = nullptr);

// Reads a shortcut file. Buffer sizes are in bytes. True when the file was
// loaded and its path and show command were read.
bool ResolveShellLink(const std::wstring& linkPath, wchar_t* target, int targetSize, wchar_t* arguments,
                      int argumentsSize, wchar_t* workingDir, int workingDirSize, wchar_t* description,
                      int descriptionSize, int& showCmd);

// Expands environment variables in place with the environment of the user
// whose token is given. capacity in characters, at most 2048.
bool ExpandForUser(wchar_t* buffer, int capacity, HANDLE userToken);

// The open command of the document named at the start of commandText, from
// the user's classes and then the machine's; "" when there is none. With a
// user's token the document is found, and its type read, with environment
// references expanded as the start expands them; documentPath and remainder
// keep the text as written.
std::wstring ResolveOpenCommand(const std::wstring& commandText, const std::wstring& userSid,
                                std::wstring& documentPath, std::wstring& remainder, HANDLE userToken = nullptr);
