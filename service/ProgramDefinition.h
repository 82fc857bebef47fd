#pragma once
// One start request: what the start step asks process creation to run, as
// whom and how. Built on the stack for each start.
#include <cstdint>
#include <string>

struct _PROGRAM_DEFINITION {
    std::wstring UserName;
    std::wstring Password;   // always empty: the user's own session token is used
    std::wstring Domain;
    std::wstring Application;
    std::wstring Arguments;
    std::wstring WorkingDirectory;
    bool Minimized = false;
    bool Maximized = false;
    int32_t PriorityClass = 0x20;   // NORMAL_PRIORITY_CLASS
};
