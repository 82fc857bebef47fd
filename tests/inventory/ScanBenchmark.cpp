// Times the service's scan of the autostart origins next to two floors
// measured in the same run (not a test: run by hand in a throw-away prefix,
// tools/bench.sh). Prints milliseconds, minimum and median of the runs.
//
// The fixture is made by the generator below, the same every time: n values
// in the machine's 64-bit Run key, three quarters naming programs that exist
// (half of those signed, the rest with version information, with a string
// table but no translation, or with neither) and a quarter naming programs
// that do not; 100 entries in the common Startup folder, 80 of them
// shortcuts to such programs; and the prefix's own services.
//
// Floors:
//   bare   the enumeration the scan cannot do without: the same keys, values,
//          folders, profiles and service configurations read with bare calls;
//   serial bare, plus the same shortcut and vendor reads made one after
//          another on one thread (COM initialised once).
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "AutoRunData.h"
#include "Benchmark.h"
#include "CommandLineUtils.h"
#include "FolderUtils.h"
#include "Vendor.h"
#include "InventoryFixture.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRun32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kValuePrefix[] = L"LumvikBench ";
constexpr wchar_t kFilePrefix[] = L"LumvikBench ";
constexpr int kStartupEntries = 100;
constexpr int kStartupShortcuts = 80;

// The four kinds of program, each a build of the same small probe.
const wchar_t* const kKinds[] = {L"lumvik_vendor_signed.exe", L"lumvik_vendor_versioned.exe",
                                 L"lumvik_vendor_signed.exe", L"lumvik_vendor_untranslated.exe",
                                 L"lumvik_vendor_signed.exe", L"lumvik_vendor_plain.exe"};

std::wstring Numbered(const wchar_t* prefix, int i, const wchar_t* suffix)
{
    wchar_t text[64];
    swprintf(text, 64, L"%ls%04d%ls", prefix, i, suffix);
    return text;
}

std::wstring CommonStartup()
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_STARTUP, TRUE);
    return path;
}

// The generator. Program i exists for i % 4 != 3; of the existing ones half
// are signed (kKinds cycles signed / other).
class Fixture {
public:
    explicit Fixture(int runValues) : runValues_(runValues), programs_(testsupport::MakeTempDir(L"lumvikbench"))
    {
        int existing = 0;
        cl::UniqueKey run;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, run.put(),
                        nullptr);
        for (int i = 0; i < runValues; ++i) {
            const std::wstring program = Program(i);
            if (i % 4 != 3) {
                CopyFileW((testsupport::BinDir() + L"\\" + kKinds[existing++ % std::size(kKinds)]).c_str(),
                          program.c_str(), FALSE);
            }
            // Every other command is quoted and carries arguments, as real ones do.
            const std::wstring command = i % 2 ? L"\"" + program + L"\" /background" : program;
            RegSetValueExW(run.get(), Numbered(kValuePrefix, i, L"").c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        }
        const std::wstring startup = CommonStartup();
        for (int i = 0; i < kStartupEntries; ++i) {
            if (i < kStartupShortcuts) {
                // Shortcuts name the programs that exist, in turn.
                const int target = (i * 4 / 3) % std::max(1, runValues);
                MakeShortcut(startup + L"\\" + Numbered(kFilePrefix, i, L".lnk"),
                             Program(target % 4 == 3 ? target - 1 : target), L"-startup", programs_, L"bench");
            } else {
                Touch(startup + L"\\" + Numbered(kFilePrefix, i, L".txt"));
            }
        }
    }
    ~Fixture()
    {
        cl::UniqueKey run;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, run.put()) == ERROR_SUCCESS)
            for (int i = 0; i < runValues_; ++i) RegDeleteValueW(run.get(), Numbered(kValuePrefix, i, L"").c_str());
        const std::wstring startup = CommonStartup();
        for (int i = 0; i < kStartupEntries; ++i)
            DeleteFileW((startup + L"\\" + Numbered(kFilePrefix, i, i < kStartupShortcuts ? L".lnk" : L".txt")).c_str());
        testsupport::RemoveTree(programs_);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

private:
    std::wstring Program(int i) const { return programs_ + L"\\" + Numbered(L"app", i, L".exe"); }

    int runValues_;
    std::wstring programs_;
};

// --- the floors --------------------------------------------------------------

// Every string value of a key, as the scan reads them.
void EnumValues(HKEY root, const std::wstring& path, REGSAM view, std::vector<std::wstring>& commands)
{
    cl::UniqueKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) return;
    wchar_t name[256];
    wchar_t data[1025];
    for (DWORD i = 0;; ++i) {
        DWORD nameChars = 256, bytes = 2048, type = 0;
        const LSTATUS status =
            RegEnumValueW(key.get(), i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        data[bytes / sizeof(wchar_t)] = L'\0';
        if (type == REG_SZ || type == REG_EXPAND_SZ) commands.emplace_back(data);
    }
}

struct Enumerated {
    std::vector<std::wstring> commands;    // Run data, plain Startup entries, service binaries
    std::vector<std::wstring> shortcuts;   // Startup shortcuts, to be read
};

// The bare enumeration: profiles, Run keys of the machine and of every user,
// the users' shell folders, the Startup folders and the services.
Enumerated BareEnumeration()
{
    Enumerated out;
    cl::UniqueKey profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, profiles.put()) == ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD i = 0, n = 256; RegEnumKeyExW(profiles.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) ==
                                   ERROR_SUCCESS;
             ++i, n = 256) {
            cl::UniqueKey profile;
            if (RegOpenKeyExW(profiles.get(), name, 0, KEY_QUERY_VALUE, profile.put()) != ERROR_SUCCESS) continue;
            wchar_t path[261] = {};
            DWORD bytes = 520;
            RegQueryValueExW(profile.get(), L"ProfileImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes);
        }
    }
    EnumValues(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, out.commands);
    EnumValues(HKEY_LOCAL_MACHINE, kRun32, 0, out.commands);

    std::vector<std::wstring> folders{CommonStartup()};
    cl::UniqueKey users;
    if (RegOpenKeyExW(HKEY_USERS, L"", 0, KEY_READ, users.put()) == ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD i = 0, n = 256;
             RegEnumKeyExW(users.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i, n = 256) {
            const std::wstring sid = name;
            if (sid.size() <= 10 || sid.find(L"_Classes") != std::wstring::npos) continue;
            EnumValues(HKEY_USERS, sid + L"\\" + kRun, KEY_WOW64_64KEY, out.commands);
            EnumValues(HKEY_USERS, sid + L"\\" + kRun32, 0, out.commands);
            cl::UniqueKey shell;
            if (RegOpenKeyExW(HKEY_USERS,
                              (sid + L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders")
                                  .c_str(),
                              0, KEY_QUERY_VALUE, shell.put()) != ERROR_SUCCESS)
                continue;
            wchar_t folder[261] = {};
            DWORD bytes = 520;
            if (RegQueryValueExW(shell.get(), L"Startup", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &bytes) ==
                ERROR_SUCCESS)
                folders.push_back(ExpandProfilePath(folder, L""));
        }
    }
    for (const std::wstring& folder : folders) {
        std::list<std::wstring> names;
        ListFolderFiles(folder, names);
        for (const std::wstring& name : names) {
            const std::wstring path = folder + L"\\" + name;
            if (path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lnk") == 0)
                out.shortcuts.push_back(path);
            else
                out.commands.push_back(path);
        }
    }

    cl::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    std::vector<BYTE> list(262144), config(8192);
    DWORD needed = 0, count = 0;
    EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, list.data(),
                          static_cast<DWORD>(list.size()), &needed, &count, nullptr, nullptr);
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(list.data());
    for (DWORD i = 0; i < count; ++i) {
        cl::UniqueScHandle service(OpenServiceW(manager.get(), services[i].lpServiceName, SERVICE_QUERY_CONFIG));
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (service && QueryServiceConfigW(service.get(), c, 8192, &needed) && c->dwStartType == SERVICE_AUTO_START)
            out.commands.emplace_back(c->lpBinaryPathName ? c->lpBinaryPathName : L"");
    }
    return out;
}

// The bare enumeration, then every shortcut and vendor read one after another.
void SerialReads()
{
    Enumerated found = BareEnumeration();
    const HRESULT init = CoInitialize(nullptr);
    for (const std::wstring& link : found.shortcuts) {
        wchar_t target[512] = {}, arguments[512] = {}, dir[512] = {}, description[512] = {};
        int show = 0;
        ResolveShellLink(link, target, sizeof target, arguments, sizeof arguments, dir, sizeof dir, description,
                         sizeof description, show);
        found.commands.emplace_back(target);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    for (const std::wstring& command : found.commands) GetVendor(command);
}

using testsupport::Time;
using testsupport::Times;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(_wtoi(argv[i]));
    if (sizes.empty()) sizes = {100, 500, 2000};
    const int runs = 7;

    std::printf("run values; entries; ms min/median: scan | bare | serial; scan/serial, scan/bare (medians)\n");
    for (const int n : sizes) {
        Fixture fixture(n);
        AutoRunData data(true);
        data.ScanInventory();   // warms caches and loads the hives once
        SerialReads();
        Times scan, bare, serial;
        // Interleaved, so that a busy moment of the machine falls on all three.
        for (int r = 0; r < runs; ++r) {
            Time(scan, [&] { data.ScanInventory(); });
            Time(bare, [] { BareEnumeration(); });
            Time(serial, [] { SerialReads(); });
        }
        std::printf("%5d; %5d; %8.1f / %8.1f | %8.1f / %8.1f | %8.1f / %8.1f; %.2f, %.2f\n", n,
                    data.GetInventoryCount(), scan.Min(), scan.Median(), bare.Min(), bare.Median(), serial.Min(),
                    serial.Median(), scan.Median() / serial.Median(), scan.Median() / bare.Median());
    }
    return 0;
}
