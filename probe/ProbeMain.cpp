// lumvikprobe: posts the running version to the version-check server and
// reports a newer one in its exit code and, when asked, in a message box.
// Console program without console output; the control panel starts it hidden.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "Definitions.h"
#include "ProbeArguments.h"
#include "VersionCheck.h"
#include "VersionParts.h"

namespace {

constexpr int kExitWrongArgumentCount = -1;
constexpr int kExitWrongVersionLength = -2;
constexpr int kExitNoNewVersion = 0;
constexpr int kExitNewVersion = 1;
constexpr std::size_t kVersionArgumentLength = 11;   // d.d.dd.dddd

void ShowNewVersionBox(const VersionParts& newest)
{
    wchar_t text[64] = {};
    std::swprintf(text, sizeof text / sizeof text[0], L"New version available: %d.%d.%.2d",
                  newest.major, newest.minor, newest.release);
    MessageBoxW(nullptr, text, PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc - 1 != 3) return kExitWrongArgumentCount;
    if (std::strlen(argv[1]) != kVersionArgumentLength) return kExitWrongVersionLength;

    // A first argument of the right length but another pattern is no error:
    // the check runs for 0.0.0.0, so any version the server names is newer.
    VersionParts current;
    ParseRunningVersion(argv[1], current);
    const bool showResult = ReadIntegerArgument(argv[2]) == 1;

    VersionParts newest;
    if (!CheckForNewVersion(current, newest)) return kExitNoNewVersion;
    if (showResult) ShowNewVersionBox(newest);
    return kExitNewVersion;
}
