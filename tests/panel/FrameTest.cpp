// The panel's frame, through the real lumvikui.exe against the real service:
// its settings as a table read back after the close, the close request of
// the real installer plug-in, the single instance, and what the window shows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CloseRequest.h"
#include "Definitions.h"
#include "PanelHarness.h"
#include "ServiceHarness.h"
#include "TestSupport.h"

using namespace paneltest;

namespace {

// The exact colour that single pixels near three corners of the client area must have in
// ExpectFrameLooks.
constexpr COLORREF kBackground = 0x792624;

// Returns the window's screen rectangle including its frame; if GetWindowRect fails it stays all
// zero, so later comparisons fail rather than reading garbage.
RECT WindowRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Where a window of the designed client size (820 x 683) is centred.
POINT DesignCentre()
{
    // AdjustWindowRectEx grows the client rectangle by the caption and borders of an overlapped
    // window without a menu, so the centre comes from the outer size: for an outer size of w x h
    // on a 1920 x 1080 screen the point is ((1920 - w) / 2, (1080 - h) / 2).
    RECT r{0, 0, 820, 683};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return POINT{(GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2};
}

// Reads a panel setting as a number, whatever type it was stored with. A failed read is reported
// as a test failure that names the setting, and the sentinel -999999 is returned so the caller's
// comparison fails too. When type is given, it receives the registry type of the stored value.
long long Stored(const wchar_t* name, DWORD* type = nullptr)
{
    long long value = -999999;
    EXPECT_TRUE(GetPanelSettingNumber(name, &value, type)) << testing::PrintToString(std::wstring(name));
    return value;
}

// The real service, installed once for the whole program: installing it
// again right after a removal can find the old one still marked for deletion.
class ServiceEnvironment : public ::testing::Environment {
public:
    // Removes any service left from an earlier run before installing, then starts it. installed_
    // records whether both steps worked, and each test's SetUp asserts on it instead of failing
    // here.
    void SetUp() override
    {
        testsupport::RemoveService();
        installed_ = testsupport::InstallService() && testsupport::StartLumvikService();
    }
    // Runs once after all tests: removes the service and the settings the panel wrote at its last
    // close.
    void TearDown() override
    {
        testsupport::RemoveService();
        DeletePanelSettings();
    }
    static bool installed_;
};
bool ServiceEnvironment::installed_ = false;
// This namespace-scope call registers the environment before the tests run. Google Test owns and
// deletes the object; the pointer is kept only so the call is made.
const auto* const kServiceEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

class PanelFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the service installed and running, no panel window left from an
        // earlier test, and no stored settings, so a case sees only what its own store step wrote.
        ASSERT_TRUE(ServiceEnvironment::installed_) << "the service could not be installed";
        ASSERT_TRUE(PanelWindows().empty()) << "a panel of another test is still open";
        DeletePanelSettings();
        // The restart is needed because OpensWithTheServiceStoppedAndShowsNoError leaves the
        // service stopped.
        if (testsupport::ServiceState() != SERVICE_RUNNING) {
            ASSERT_TRUE(testsupport::StartLumvikService(10000));
        }
    }

    // Starts the panel and waits for its painted window.
    void Open(Panel& panel)
    {
        ASSERT_TRUE(panel.Start());
        ASSERT_TRUE(panel.WaitForWindow()) << "no panel window";
    }
    // Closes it as the user does and expects a clean end.
    void CloseAndExpectExit(Panel& panel)
    {
        panel.Close();
        EXPECT_EQ(panel.WaitForExit(), 0u);
    }
};

// --- settings --------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    // Writes the case's settings before the panel starts; null stores nothing.
    std::function<void()> store;
    // The window as it opens (null: not looked at).
    std::function<void(HWND)> expectOpen;
    // Something the user does before the close.
    std::function<void(HWND)> act;
    // The stored values after the close.
    std::function<void(HWND)> expectStored;
};

class PanelSettingsTable : public PanelFrame, public ::testing::WithParamInterface<SettingsCase> {};

// Each case runs in this order: store, open, look at the opened window, act, close, then check the
// stored values. Those values are read only after the exit, because the panel writes its settings
// at the close. The handle passed to expectStored is of a window that no longer exists, so those
// checks ignore it.
TEST_P(PanelSettingsTable, ReadAtStartAndWrittenAtClose)
{
    const SettingsCase& c = GetParam();
    if (c.store) c.store();
    Panel panel;
    Open(panel);
    if (c.expectOpen) c.expectOpen(panel.Window());
    if (c.act) c.act(panel.Window());
    CloseAndExpectExit(panel);
    if (c.expectStored) c.expectStored(panel.Window());
}

// Compares the four edges one by one, so a failure names the edge that differs.
void ExpectRect(HWND hwnd, RECT expected)
{
    RECT r = WindowRect(hwnd);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
}

// Written by the act step of MaximisedStoresTheMaximisedBounds and read by its expectStored step.
// The table's lambdas capture nothing, so the two steps share the value through this global.
RECT g_boundsAtClose{};

// The widths of Column0 to Column8 expected after a close when no usable width was stored. Other
// cases compare Column2 with 215 and Column4 with 76 from this row.
const int kBuiltIn[] = {40, 40, 215, 58, 76, 45, 62, 62, 122};

const SettingsCase kSettingsCases[] = {
    {"NothingStored", nullptr,
     [](HWND hwnd) {
         // With nothing stored, the window's top left sits at the centre worked out for the
         // designed client size, yet the window is 900 x 700. The close writes that same top and
         // left back.
         POINT c = DesignCentre();
         ExpectRect(hwnd, RECT{c.x, c.y, c.x + 900, c.y + 700});
         EXPECT_FALSE(IsZoomed(hwnd));
     },
     nullptr,
     [](HWND) {
         POINT c = DesignCentre();
         EXPECT_EQ(Stored(L"Top"), c.y);
         EXPECT_EQ(Stored(L"Left"), c.x);
         DWORD type = 0;
         EXPECT_EQ(Stored(L"Maximized", &type), 0);
         // Maximized is written as text, and only its type is checked here.
         EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
         EXPECT_EQ(Stored(L"Height"), 700);
         EXPECT_EQ(Stored(L"Width"), 900);
         // Names Column0 to Column8 are built and each is compared with its kBuiltIn entry; the
         // index is streamed into the failure message.
         for (int n = 0; n < 9; ++n)
             EXPECT_EQ(Stored((L"Column" + std::to_wstring(n)).c_str()), kBuiltIn[n]) << n;
         EXPECT_EQ(Stored(L"DefaultPostDelay"), 2000);
         EXPECT_EQ(Stored(L"DefaultCPULoad"), 30);
         EXPECT_EQ(Stored(L"DefaultIOLoad"), 30);
         EXPECT_EQ(Stored(L"CheckForUpdates"), 1);
     }},
    {"StoredBoundsAndOptionsComeBack",
     [] {
         // The window opens at left 60, top 50 with a size of 1000 x 600, so its right and bottom
         // are 1060 and 650. The close writes every value back unchanged.
         SetPanelSettingDword(L"Top", 50);
         SetPanelSettingDword(L"Left", 60);
         SetPanelSettingDword(L"Width", 1000);
         SetPanelSettingDword(L"Height", 600);
         SetPanelSettingDword(L"DefaultPostDelay", 5000);
         SetPanelSettingDword(L"DefaultCPULoad", 50);
         SetPanelSettingDword(L"DefaultIOLoad", 90);
         SetPanelSettingDword(L"CheckForUpdates", 0);
     },
     [](HWND hwnd) { ExpectRect(hwnd, RECT{60, 50, 1060, 650}); }, nullptr,
     [](HWND) {
         EXPECT_EQ(Stored(L"Top"), 50);
         EXPECT_EQ(Stored(L"Left"), 60);
         EXPECT_EQ(Stored(L"Width"), 1000);
         EXPECT_EQ(Stored(L"Height"), 600);
         EXPECT_EQ(Stored(L"DefaultPostDelay"), 5000);
         EXPECT_EQ(Stored(L"DefaultCPULoad"), 50);
         EXPECT_EQ(Stored(L"DefaultIOLoad"), 90);
         EXPECT_EQ(Stored(L"CheckForUpdates"), 0);
     }},
    {"ColumnZeroOfZeroDiscardsAllStoredWidths",
     [] {
         // A stored Column0 of zero makes the panel drop every stored width, so Column2 and
         // Column4 come back as 215 and 76 from kBuiltIn, not 99 and 300.
         SetPanelSettingDword(L"Column0", 0);
         SetPanelSettingDword(L"Column2", 99);
         SetPanelSettingDword(L"Column4", 300);
     },
     nullptr, nullptr,
     [](HWND) {
         EXPECT_EQ(Stored(L"Column2"), 215);
         EXPECT_EQ(Stored(L"Column4"), 76);
     }},
    {"StoredColumnWidthsKeptAndMissingOnesForty",
     [] {
         // When Column0 is non-zero, stored widths are kept, and a column with no stored width
         // (Column4 here) gets 40 rather than its kBuiltIn value.
         SetPanelSettingDword(L"Column0", 40);
         SetPanelSettingDword(L"Column2", 300);
         SetPanelSettingDword(L"Column3", 77);
     },
     nullptr, nullptr,
     [](HWND) {
         EXPECT_EQ(Stored(L"Column2"), 300);
         EXPECT_EQ(Stored(L"Column3"), 77);
         EXPECT_EQ(Stored(L"Column4"), 40);
     }},
    {"NumbersStoredAsTextAreReadAndStayText",
     [] {
         // Text that parses as a number is used: left 30, top 40, width 1000, with Height falling
         // back to 700, which gives 30, 40, 1030, 740. At the close Width keeps its text type,
         // while Height, never stored, is written as a DWORD.
         SetPanelSettingString(L"Width", L"1000");
         SetPanelSettingString(L"Top", L"40");
         SetPanelSettingString(L"Left", L"30");
     },
     [](HWND hwnd) { ExpectRect(hwnd, RECT{30, 40, 1030, 740}); }, nullptr,
     [](HWND) {
         DWORD type = 0;
         EXPECT_EQ(Stored(L"Width", &type), 1000);
         EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
         EXPECT_EQ(Stored(L"Height", &type), 700);
         EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
     }},
    {"TextThatIsNoNumberReadsAsTheDefault",
     [] {
         // Text that is not wholly a number, including the empty string and a number followed by
         // letters, falls back to the default: 900 x 700 and a post delay of 2000.
         SetPanelSettingString(L"Width", L"wide");
         SetPanelSettingString(L"Height", L"");
         SetPanelSettingString(L"DefaultPostDelay", L"12abc");
     },
     [](HWND hwnd) {
         RECT r = WindowRect(hwnd);
         EXPECT_EQ(r.right - r.left, 900);
         EXPECT_EQ(r.bottom - r.top, 700);
     },
     nullptr, [](HWND) { EXPECT_EQ(Stored(L"DefaultPostDelay"), 2000); }},
    {"ValuesOfAnotherTypeReadAsTheirDefaults",
     [] {
         // Binary, 64-bit and multi-string values are not read as numbers, even where their
         // content would parse, so each falls back to its default. A binary Column0 counts as a
         // missing one, so Column2 reads 215.
         const BYTE binary[] = {1, 2, 3};
         SetPanelSetting(L"Width", REG_BINARY, binary, sizeof(binary));
         const unsigned long long wide = 800;
         SetPanelSetting(L"Height", REG_QWORD, &wide, sizeof(wide));
         const wchar_t multi[] = L"50\0\0";
         SetPanelSetting(L"DefaultCPULoad", REG_MULTI_SZ, multi, sizeof(multi));
         SetPanelSetting(L"Column0", REG_BINARY, binary, sizeof(binary));
     },
     [](HWND hwnd) {
         RECT r = WindowRect(hwnd);
         EXPECT_EQ(r.right - r.left, 900);
         EXPECT_EQ(r.bottom - r.top, 700);
     },
     nullptr,
     [](HWND) {
         EXPECT_EQ(Stored(L"Width"), 900);
         EXPECT_EQ(Stored(L"DefaultCPULoad"), 30);
         EXPECT_EQ(Stored(L"Column2"), 215);
     }},
    {"DefaultOptionsTheDialogCannotSetReadAsDefaults",
     [] {
         // Values the Options dialog could not set (a negative delay, a CPU load of 95 and a
         // negative IO load) are replaced at the close by the defaults 2000, 30 and 30.
         SetPanelSettingDword(L"DefaultPostDelay", static_cast<DWORD>(-1000));
         SetPanelSettingDword(L"DefaultCPULoad", 95);
         SetPanelSettingDword(L"DefaultIOLoad", static_cast<DWORD>(-10));
     },
     nullptr, nullptr,
     [](HWND) {
         EXPECT_EQ(Stored(L"DefaultPostDelay"), 2000);
         EXPECT_EQ(Stored(L"DefaultCPULoad"), 30);
         EXPECT_EQ(Stored(L"DefaultIOLoad"), 30);
     }},
    // Without a window manager Wine keeps a maximised window's rectangle:
    // what is checked is that the bounds at the close are stored with it.
    {"MaximisedStoresTheMaximisedBounds",
     [] {
         // Maximized is stored as the text "1". The window opens zoomed, and the close writes
         // Maximized 1 together with the rectangle the window had just before the close.
         SetPanelSettingString(L"Maximized", L"1");
         SetPanelSettingDword(L"Top", 30);
         SetPanelSettingDword(L"Left", 40);
     },
     [](HWND hwnd) { EXPECT_TRUE(IsZoomed(hwnd)); },
     [](HWND hwnd) { g_boundsAtClose = WindowRect(hwnd); },
     [](HWND) {
         EXPECT_EQ(Stored(L"Maximized"), 1);
         EXPECT_EQ(Stored(L"Left"), g_boundsAtClose.left);
         EXPECT_EQ(Stored(L"Top"), g_boundsAtClose.top);
         EXPECT_EQ(Stored(L"Width"), g_boundsAtClose.right - g_boundsAtClose.left);
         EXPECT_EQ(Stored(L"Height"), g_boundsAtClose.bottom - g_boundsAtClose.top);
     }},
    {"MinimisedAtCloseStoresTheRestoredBounds",
     [] {
         // When the window is minimised before the close, the panel still writes the normal
         // position and size it opened with, and Maximized 0.
         SetPanelSettingDword(L"Top", 100);
         SetPanelSettingDword(L"Left", 120);
     },
     nullptr,
     [](HWND hwnd) {
         ShowWindow(hwnd, SW_MINIMIZE);
         EXPECT_TRUE(WaitUntil([hwnd] { return IsIconic(hwnd) != FALSE; }, 5000));
     },
     [](HWND) {
         EXPECT_EQ(Stored(L"Top"), 100);
         EXPECT_EQ(Stored(L"Left"), 120);
         EXPECT_EQ(Stored(L"Width"), 900);
         EXPECT_EQ(Stored(L"Height"), 700);
         EXPECT_EQ(Stored(L"Maximized"), 0);
     }},
    {"PositionOnNoMonitorIsMovedBackOnScreen",
     [] {
         // A top of -3000 and a left of 5000 place the window off every monitor. The panel moves
         // it so its right edge meets the screen width and its top is 0, keeping its width of 900.
         SetPanelSettingDword(L"Top", static_cast<DWORD>(-3000));
         SetPanelSettingDword(L"Left", 5000);
     },
     [](HWND hwnd) {
         RECT r = WindowRect(hwnd);
         EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
         EXPECT_EQ(r.top, 0);
         EXPECT_EQ(r.right - r.left, 900);
     },
     nullptr, nullptr},
};

// The name function makes each case's name field the test name, as in
// Cases/PanelSettingsTable.ReadAtStartAndWrittenAtClose/NothingStored.
INSTANTIATE_TEST_SUITE_P(Cases, PanelSettingsTable, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- single instance ------------------------------------------------------------

TEST_F(PanelFrame, SecondStartEndsWithMinusTwoAndOpensNoWindow)
{
    Panel first;
    Open(first);
    // A second copy started while the first is open must exit by itself within 20 seconds with
    // code -2 (read as a DWORD), leaving only the first window.
    EXPECT_EQ(RunAndWait(L"\"" + PanelProgram() + L"\"", 20000), static_cast<DWORD>(-2));
    EXPECT_EQ(PanelWindows().size(), 1u);
    EXPECT_TRUE(first.Running());
    CloseAndExpectExit(first);
}

// --- close request -------------------------------------------------------------------

using ExitFn = int(WINAPI*)();

TEST_F(PanelFrame, InstallerCloseRequestEndsThePanelAndItsSettingsAreWritten)
{
    Panel panel;
    Open(panel);
    // Loads the installer plug-in from the test binaries' folder; UniqueModule frees it when the
    // test ends.
    cl::UniqueModule plugin(LoadLibraryW((testsupport::BinDir() + L"\\lumviksetup.dll").c_str()));
    ASSERT_TRUE(plugin);
    // GetProcAddress returns a generic function pointer; the cast through void* converts it to the
    // plug-in's function type.
    auto exitPanel = reinterpret_cast<ExitFn>(reinterpret_cast<void*>(GetProcAddress(plugin.get(), "ZelvanLumvikExit")));
    ASSERT_NE(exitPanel, nullptr);
    // The export returns 0, and the panel exits with code 0 within 5 seconds. Finding the default
    // Width and CheckForUpdates afterwards shows this close wrote the settings, just as a user's
    // close does.
    EXPECT_EQ(exitPanel(), 0);
    EXPECT_EQ(panel.WaitForExit(5000), 0u);
    EXPECT_EQ(Stored(L"Width"), 900);
    EXPECT_EQ(Stored(L"CheckForUpdates"), 1);
}

TEST_F(PanelFrame, CloseRequestsThatAreNotThePluginsAreIgnored)
{
    Panel panel;
    Open(panel);
    char block[16] = {};
    struct Case {
        const char* name;
        std::optional<ULONG_PTR> tag;   // none: no data structure at all
    };
    // Three requests that must not close the panel: a tag one above CloseRequestTag, the tag with
    // bit 32 added so only its lower half matches, and a WM_COPYDATA with no data structure.
    for (const Case& c : {Case{"other tag", CloseRequestTag + 1}, Case{"tag in the upper half", 0x100000000ull |
                                                                             CloseRequestTag},
                          Case{"no data", std::nullopt}}) {
        COPYDATASTRUCT data{};
        if (c.tag) {
            data.dwData = *c.tag;
            data.cbData = sizeof(block);
            data.lpData = block;
        }
        // Starts at 1, so the check below passes only if the panel actually answered 0.
        DWORD_PTR result = 1;
        // Wine refuses to carry a WM_COPYDATA without data to another
        // process; the panel must survive it all the same.
        SendMessageTimeoutW(panel.Window(), WM_COPYDATA, 0, c.tag ? reinterpret_cast<LPARAM>(&data) : 0,
                            SMTO_NORMAL, 2000, &result);
        // The answer is checked only where data was sent, because the request without data may
        // never reach the panel.
        if (c.tag) {
            EXPECT_EQ(result, 0u) << c.name;
        }
        // Gives any close the panel might have started time to show before checking that it still
        // runs and its window still exists.
        Sleep(300);
        EXPECT_TRUE(panel.Running()) << c.name;
        EXPECT_TRUE(IsWindow(panel.Window())) << c.name;
    }
    long long width = 0;
    // SetUp deleted all settings and the panel writes them only at its close, so finding Width now
    // would mean one of the requests started a close.
    EXPECT_FALSE(GetPanelSettingNumber(L"Width", &width)) << "nothing written while open";
    CloseAndExpectExit(panel);
}

// --- version check start ------------------------------------------------------------

std::wstring OwnVersionArguments(const std::wstring& program)
{
    DWORD ignored = 0;
    std::vector<BYTE> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (info.empty() || !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size))
        return L"";
    wchar_t text[64] = {};
    swprintf(text, 64, L"%d.%d.%.2d.%.4d 1 0", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

std::vector<std::wstring> ProbeCalls(const std::wstring& folder)
{
    // The file is read as raw bytes and taken as UTF-16; an odd last byte is dropped by the
    // division.
    std::string bytes = testsupport::ReadFileBytes(folder + L"\\probe-calls.txt");
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> lines;
    // Only lines ending in '\n' are returned, so a line the tool is still writing is not counted.
    for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A copy of the panel with the stand-in tool beside it, in a folder whose
// name lies outside the ANSI code page.
class VersionCheckStart : public PanelFrame {
protected:
    void SetUp() override
    {
        PanelFrame::SetUp();
        // parent_ is the one folder made here and is removed with its contents in TearDown;
        // folder_ below it is named with characters outside the ANSI code page.
        parent_ = testsupport::MakeTempDir(L"lumvik-probe-");
        folder_ = parent_ + L"\\Zelvan \u00dcberpr\u00fcfung \u03a9\u0416";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        program_ = folder_ + L"\\lumvikui.exe";
        ASSERT_TRUE(CopyFileW(PanelProgram().c_str(), program_.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((testsupport::BinDir() + L"\\lumvik_panel_probe_standin.exe").c_str(),
                              (folder_ + L"\\lumvikprobe.exe").c_str(), FALSE));
    }
    void TearDown() override { testsupport::RemoveTree(parent_); }

    std::wstring parent_, folder_, program_;
};

TEST_F(VersionCheckStart, RunsTheToolOnceWithTheOwnVersionFromAFolderOutsideTheCodePage)
{
    SetPanelSettingDword(L"CheckForUpdates", 1);
    Panel panel;
    ASSERT_TRUE(panel.Start(program_));
    ASSERT_TRUE(panel.WaitForWindow());
    // The hundredth tick of the 100 ms timer: about ten seconds.
    ASSERT_TRUE(WaitUntil([&] { return !ProbeCalls(folder_).empty(); }, 20000, 200));
    // After the first call appears, waits another 1.5 seconds so that a second start, had there
    // been one, is also counted.
    Sleep(1500);
    const std::vector<std::wstring> calls = ProbeCalls(folder_);
    ASSERT_EQ(calls.size(), 1u);
    const std::wstring arguments = OwnVersionArguments(program_);
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments.substr(0, 8), L"0.0.00.0") << "the version was read";
    // The tool must be started with its full quoted path, a space, and the panel's own version
    // arguments.
    EXPECT_EQ(calls[0], L"\"" + folder_ + L"\\lumvikprobe.exe\" " + arguments);
    CloseAndExpectExit(panel);
}

// Clicks the middle of a window of the panel's process.
void ClickWindow(const Panel& panel, HWND hwnd)
{
    // Finds the control's centre in screen coordinates and converts it to the panel window's
    // client coordinates, which are what panel.Click is given.
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(panel.Window(), &p);
    panel.Click(p.x, p.y);
}

TEST_F(VersionCheckStart, OffAtTheHundredthTickNeverRunsTheToolAlsoWhenSwitchedOnLater)
{
    // CheckForUpdates is off when the hundredth tick comes; waiting 12 seconds covers that tick,
    // about ten seconds after the start.
    SetPanelSettingDword(L"CheckForUpdates", 0);
    Panel panel;
    ASSERT_TRUE(panel.Start(program_));
    ASSERT_TRUE(panel.WaitForWindow());
    Sleep(12000);
    EXPECT_TRUE(ProbeCalls(folder_).empty());

    // Switched on in the Options dialog after the hundredth tick: the check
    // belongs to that tick alone, so nothing starts now either.
    HWND dialog = panel.OpenOptionsDialog();
    ASSERT_NE(dialog, nullptr);
    HWND updates = FindWindowExW(dialog, nullptr, nullptr, L"Check For Updates");
    HWND ok = FindWindowExW(dialog, nullptr, nullptr, L"OK");
    ASSERT_TRUE(updates && ok);
    ClickWindow(panel, updates);
    ClickWindow(panel, ok);
    // The dialog hides once OK is accepted; only after that is the switched-on value in effect.
    ASSERT_TRUE(WaitUntil([dialog] { return !IsWindowVisible(dialog); }, testsupport::kAfterWindowHidesMs));
    // A start would show within a few ticks; a cold first start of the
    // stand-in can take seconds under Wine.
    EXPECT_FALSE(WaitUntil([&] { return !ProbeCalls(folder_).empty(); }, 8000, 200));
    CloseAndExpectExit(panel);
    // The close writes the value the dialog set, even though no check was run.
    EXPECT_EQ(Stored(L"CheckForUpdates"), 1) << "the dialog switched the check on";
}

// --- what the window shows -------------------------------------------------------

void ExpectFrameLooks(Panel& panel, const std::wstring& screenshotName)
{
    // The caption must contain the product name. The three pixels lie just inside the top-left,
    // top-right and bottom-left corners of the client area, outside the grid.
    wchar_t caption[256] = {};
    GetWindowTextW(panel.Window(), caption, 256);
    EXPECT_NE(wcsstr(caption, PRODUCT_NAME), nullptr);
    RECT client = panel.ClientRect();
    // The background around the grid.
    EXPECT_EQ(panel.Pixel(1, 1), kBackground);
    EXPECT_EQ(panel.Pixel(client.right - 2, 3), kBackground);
    EXPECT_EQ(panel.Pixel(2, client.bottom - 2), kBackground);
    // The logo in the lower right corner: its emblem and the white "Z" of its word mark.
    const RECT corner{client.right - 200, client.bottom - 80, client.right, client.bottom};
    // Captures the lower-right 200 x 80 block and counts exact matches of white and of the logo's
    // sky blue; more than 100 of each counts as the logo being drawn.
    const Panel::Snapshot snap = panel.Capture(corner);
    int white = 0, sky = 0;
    for (COLORREF p : snap.pixels) {
        white += p == RGB(255, 255, 255);
        sky += p == RGB(0xA6, 0xCA, 0xF0);
    }
    EXPECT_GT(white, 100) << "no white of the logo in the lower right corner";
    EXPECT_GT(sky, 100) << "no sky blue of the logo in the lower right corner";
    // Each call saves its screenshot in a new temporary folder and prints the path so it can be
    // viewed after the run.
    std::wstring path = testsupport::MakeTempDir(L"lumvik-shot-") + L"\\" + screenshotName;
    EXPECT_TRUE(panel.SaveScreenshot(path));
    printf("screenshot: %ls\n", path.c_str());
}

TEST_F(PanelFrame, ShowsBackgroundLogoAndCaptionWithTheServiceRunning)
{
    Panel panel;
    Open(panel);
    ExpectFrameLooks(panel, L"panel-running.png");
    CloseAndExpectExit(panel);
}

// The panel's hint windows: the tooltips of its process.
std::vector<HWND> HintWindows(DWORD processId)
{
    // FindWindowExW with no parent walks the top-level windows of the tooltip class one after
    // another; only those owned by processId are kept.
    std::vector<HWND> found;
    for (HWND h = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); h;
         h = FindWindowExW(nullptr, h, TOOLTIPS_CLASSW, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == processId) found.push_back(h);
    }
    return found;
}

TEST_F(PanelFrame, HintsShowAfterAQuarterSecondAndHideAfterFifteen)
{
    Panel panel;
    Open(panel);
    const std::vector<HWND> hints = HintWindows(panel.ProcessId());
    ASSERT_FALSE(hints.empty()) << "the option editor has a hint";
    for (HWND hint : hints) {
        DWORD_PTR initial = 0, autoPop = 0;
        // Every hint of the process must wait 250 ms before showing and hide after 15000 ms. The
        // delays are queried with a timeout so a panel that stops responding fails the test
        // instead of hanging it.
        SendMessageTimeoutW(hint, TTM_GETDELAYTIME, TTDT_INITIAL, 0, SMTO_NORMAL, 5000, &initial);
        SendMessageTimeoutW(hint, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0, SMTO_NORMAL, 5000, &autoPop);
        EXPECT_EQ(initial, 250u);
        EXPECT_EQ(autoPop, 15000u);
    }
    CloseAndExpectExit(panel);
}

TEST_F(PanelFrame, OpensWithTheServiceStoppedAndShowsNoError)
{
    // With the service stopped, the panel must still open and draw the same frame. Finding a
    // single window for its process shows that no error message box came up.
    ASSERT_TRUE(testsupport::StopLumvikService());
    Panel panel;
    Open(panel);
    ExpectFrameLooks(panel, L"panel-stopped.png");
    // Nothing but the panel's own window came up.
    EXPECT_EQ(PanelWindows(panel.ProcessId()).size(), 1u);
    CloseAndExpectExit(panel);
}

}  // namespace
