// Times saving and loading the managed-list store next to the bare registry
// calls that work needs (not a test: run by hand in a throw-away prefix,
// tools/bench.sh store; it replaces the store). Prints milliseconds, minimum
// and median, for saves over an earlier save and for saves into new sections.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AutoRunData.h"
#include "Benchmark.h"
#include "CaseMap.h"
#include "StoreFixture.h"
#include "TestSupport.h"
#include "Unique.h"

namespace {

using testsupport::Time;
using testsupport::Times;

// Where the bare calls write: beside the store, in the same registry view.
const std::wstring kBareKey = StoreKey() + L"Benchmark";
constexpr REGSAM kView = KEY_WOW64_32KEY;

// An entry with texts of the length a real one has.
Entry BenchEntry(int n)
{
    const std::wstring tag = std::to_wstring(1000 + n);
    Entry e = MakeEntry(LOCATION_MACHINE_RUN64, L"Bench Entry " + tag, L"S-1-5-21-1004336348-1177238915-682003330-1001",
                        L"\"C:\\Program Files\\Bench Vendor\\App" + tag + L"\\app.exe\"");
    cl::CopyText(e.WorkingDir, L"C:\\Program Files\\Bench Vendor\\App" + tag);
    cl::CopyText(e.Arguments, L"/background /quiet");
    cl::CopyText(e.Vendor, L"Bench Vendor Ltd.");
    cl::CopyText(e.OriginalLocation, L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    e.PreDelayMS = 1000;
    e.PostDelayMS = 2000;
    return e;
}

std::wstring Section(int n) { return L"ManagedStartups1\\" + std::to_wstring(n); }

void SetText(HKEY key, const wchar_t* name, const wchar_t* text)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

void SetNumber(HKEY key, const wchar_t* name, int32_t value)
{
    const DWORD v = static_cast<DWORD>(value);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
}

// The subkeys of the copy below root.
DWORD CountSections(HKEY root)
{
    cl::UniqueKey copy;
    DWORD count = 0;
    RegOpenKeyExW(root, L"ManagedStartups1", 0, KEY_READ | kView, copy.put());
    RegQueryInfoKeyW(copy.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    return count;
}

// The registry calls a save cannot do without: one subkey per entry with its
// sixteen values, a count of the copy's subkeys (nothing lies beyond the
// list's end), the switch value, two flushes.
void BareSave(const Entry& e, int entries)
{
    cl::UniqueKey root;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBareKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, root.put(), nullptr);
    for (int n = 0; n < entries; ++n) {
        cl::UniqueKey k;
        RegCreateKeyExW(root.get(), Section(n).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, k.put(),
                        nullptr);
        SetNumber(k.get(), L"Index", n);
        SetNumber(k.get(), L"Location", e.Location);
        SetText(k.get(), L"Key", e.Key);
        SetText(k.get(), L"Command", e.Command);
        SetText(k.get(), L"WorkingDir", e.WorkingDir);
        SetText(k.get(), L"UserID", e.UserID);
        SetText(k.get(), L"Arguments", e.Arguments);
        SetText(k.get(), L"Vendor", e.Vendor);
        SetText(k.get(), L"OriginalLocation", e.OriginalLocation);
        SetText(k.get(), L"OriginalParam", e.OriginalParam);
        SetNumber(k.get(), L"LowCPU", e.LowCPU);
        SetNumber(k.get(), L"LowIO", e.LowIO);
        SetNumber(k.get(), L"PreDelayMS", e.PreDelayMS);
        SetNumber(k.get(), L"PostDelayMS", e.PostDelayMS);
        SetNumber(k.get(), L"MaxTimeAfterLogonMS", e.MaxTimeAfterLogonMS);
        SetNumber(k.get(), L"LaunchOptions", e.LaunchOptions);
    }
    CountSections(root.get());
    RegFlushKey(root.get());
    cl::UniqueKey general;
    RegCreateKeyExW(root.get(), L"General", 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, general.put(), nullptr);
    SetNumber(general.get(), L"ID", 1);
    RegFlushKey(root.get());
}

// The registry calls a load cannot do without: a count of the copy's
// subkeys, then one query per value into a buffer big enough for any field.
void BareLoad(int entries)
{
    static wchar_t buffer[1024];
    const wchar_t* const names[] = {L"Index",     L"Location",         L"Key",           L"Command",
                                    L"WorkingDir", L"UserID",          L"Arguments",     L"Vendor",
                                    L"OriginalLocation", L"OriginalParam", L"LowCPU",    L"LowIO",
                                    L"PreDelayMS", L"PostDelayMS",     L"MaxTimeAfterLogonMS", L"LaunchOptions"};
    cl::UniqueKey root;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBareKey.c_str(), 0, KEY_READ | kView, root.put());
    const int sections = std::min(entries, static_cast<int>(CountSections(root.get())));
    for (int n = 0; n < sections; ++n) {
        cl::UniqueKey k;
        if (RegOpenKeyExW(root.get(), Section(n).c_str(), 0, KEY_READ | kView, k.put()) != ERROR_SUCCESS) break;
        for (const wchar_t* name : names) {
            DWORD size = sizeof(buffer);
            RegQueryValueExW(k.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        }
    }
}

std::string Row(int entries, const Times& save, const Times& bare)
{
    char row[160];
    std::snprintf(row, sizeof row, "%5d; %9.2f / %9.2f | %9.2f / %9.2f; %.2f\n", entries, save.Min(), save.Median(),
                  bare.Min(), bare.Median(), save.Median() / bare.Median());
    return row;
}

}  // namespace

int wmain()
{
    std::printf("into existing sections; entries; ms min / median: save | bare writes | load | bare reads; "
                "save x, load x (medians)\n");
    std::string newRows;
    for (const int entries : {1, 50, 500, 2000}) {
        DeleteStore();
        testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, kBareKey, kView);
        AutoRunData data(true);
        for (int n = 0; n < entries; ++n) data.AddManagedEntry(BenchEntry(n), false);
        AutoRunData reader(true);
        const Entry e = BenchEntry(0);

        // Both copies of the store and the bare key exist before the timing
        // starts, as they do in a service that has saved before.
        data.SaveManagedList();
        data.SaveManagedList();
        BareSave(e, entries);
        // Interleaved, so that a busy moment of the machine falls on both.
        const int runs = entries < 500 ? 21 : entries < 2000 ? 7 : 5;
        Times save, bareSave, load, bareLoad, saveNew, bareSaveNew;
        for (int r = 0; r < runs; ++r) {
            Time(save, [&] { data.SaveManagedList(); });
            Time(bareSave, [&] { BareSave(e, entries); });
            Time(load, [&] { reader.LoadManagedList(); });
            Time(bareLoad, [&] { BareLoad(entries); });
        }
        if (reader.GetManagedCount() != std::min(entries, 2000))
            std::printf("load found %d entries\n", reader.GetManagedCount());
        // Into sections that do not exist yet (a first save, a list that grew).
        for (int r = 0; r < runs; ++r) {
            DeleteStore();
            Time(saveNew, [&] { data.SaveManagedList(); });
            testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, kBareKey, kView);
            Time(bareSaveNew, [&] { BareSave(e, entries); });
        }
        std::printf("%5d; %9.2f / %9.2f | %9.2f / %9.2f | %9.2f / %9.2f | %9.2f / %9.2f; %.2f, %.2f\n", entries,
                    save.Min(), save.Median(), bareSave.Min(), bareSave.Median(), load.Min(), load.Median(),
                    bareLoad.Min(), bareLoad.Median(), save.Median() / bareSave.Median(),
                    load.Median() / bareLoad.Median());
        newRows += Row(entries, saveNew, bareSaveNew);
    }
    std::printf("into new sections; ms min / median: save | bare writes; save x (medians)\n%s", newRows.c_str());
    DeleteStore();
    testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, kBareKey, kView);
    return 0;
}
