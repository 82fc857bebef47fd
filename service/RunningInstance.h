#pragma once
// Whether a program already runs: its path is compared with the image path of
// every process on the machine, without regard to case and without the volume
// part, so that drive and device forms of one path compare alike.
#include <windows.h>

#include <string>

// True when a process runs whose image is the program named by command (only
// commands that name an .exe file are tested). With a user's token the
// command's environment references are expanded in that user's environment,
// as the start would run it.
bool IsProgramRunning(const std::wstring& command, HANDLE userToken = nullptr);
// The image path of an open process without its volume part; "" when unknown.
std::wstring GetProcessImagePath(HANDLE process);
// C:\dir\a.exe -> dir\a.exe; \Device\HarddiskVolume2\dir\a.exe -> dir\a.exe;
// "" when no volume part can be recognised.
std::wstring StripVolumePrefix(const std::wstring& path);
