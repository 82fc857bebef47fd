// The option editor and the Options dialog as a user meets them: the real
// panel against the real service, driven by mouse and keyboard; every step is
// checked against the entry the service holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "AutoRunData.h"
#include "Gdi.h"
#include "PanelHarness.h"
#include "ServiceHarness.h"
#include "Unique.h"

namespace {

using Entry = AutoRunData::_AUTORUN_ENTRY_T;
using Six = std::array<int32_t, 6>;   // PreDelayMS, PostDelayMS, MaxTimeAfterLogonMS, LowCPU, LowIO, LaunchOptions

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kLetters[] = L"ABC";
constexpr int kRowPitch = 21;          // the grid's rows: 20 pixels and a line
constexpr int kNameColumnX = 40 + 1 + 40 + 1 + 100;

std::wstring ValueName(wchar_t letter) { return std::wstring(L"LumvikEditor") + letter; }

void SetRunValue(wchar_t letter, bool present)
{
    cl::UniqueKey key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                    nullptr);
    const std::wstring name = ValueName(letter);
    if (!present) {
        RegDeleteValueW(key.get(), name.c_str());
        return;
    }
    const std::wstring data = L"\"C:\\lumvik editor\\" + name + L".exe\" /tray";
    RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

Six SixOf(const Entry& e)
{
    return {e.PreDelayMS, e.PostDelayMS, e.MaxTimeAfterLogonMS, e.LowCPU, e.LowIO, e.LaunchOptions};
}

// The entry as the service holds it (Index -1 when it holds none).
Entry ServiceEntry(wchar_t letter)
{
    AutoRunData data(false);
    data.LoadManagedList();
    for (const Entry& e : data.GetManagedList())
        if (ValueName(letter) == e.Key) return e;
    return Entry();
}

std::vector<Entry> Inventory()
{
    AutoRunData data(false);
    data.ScanInventory();
    const AutoRunData::EntryList list = data.GetInventoryList();
    return {list.begin(), list.end()};
}

// Child windows of a window by class, in the order of their place (left, then top).
std::vector<HWND> Children(HWND parent, const wchar_t* className)
{
    std::vector<HWND> found;
    for (HWND h = FindWindowExW(parent, nullptr, className, nullptr); h;
         h = FindWindowExW(parent, h, className, nullptr))
        if (IsWindowVisible(h)) found.push_back(h);
    std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left != rb.left ? ra.left < rb.left : ra.top < rb.top;
    });
    return found;
}

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[256] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    return text;
}

bool IsChecked(HWND box)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_NORMAL, 5000, &result);
    return result == BST_CHECKED;
}

int Selection(HWND list)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, CB_GETCURSEL, 0, 0, SMTO_NORMAL, 5000, &result);
    return static_cast<int>(static_cast<LRESULT>(result));
}

class EditorPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::RemoveService();
        testsupport::DeleteServiceStore();
        for (const wchar_t* l = kLetters; *l; ++l) SetRunValue(*l, true);
        // The suite before may have removed the service just now: its
        // deletion can take a moment to finish.
        ASSERT_TRUE(paneltest::WaitUntil([] { return testsupport::InstallService(); }, 20000, 500));
        ASSERT_TRUE(testsupport::StartLumvikService());
    }
    static void TearDownTestSuite()
    {
        testsupport::RemoveService();
        testsupport::DeleteServiceStore();
        paneltest::DeletePanelSettings();
        for (const wchar_t* l = kLetters; *l; ++l) SetRunValue(*l, false);
    }

    void SetUp() override
    {
        paneltest::DeletePanelSettings();
        if (testsupport::ServiceState() != SERVICE_RUNNING) {
            ASSERT_TRUE(testsupport::StartLumvikService());
        }
        // A and B managed, in that order, with the options each test expects; C unmanaged.
        AutoRunData data(false);
        data.LoadManagedList();
        data.ScanInventory();
        while (data.GetManagedCount() > 0) {
            const Entry e = data.GetManagedList().front();
            ASSERT_GE(data.ReleaseFromControl(e.Index, e.Location, e.Key), 0);
        }
        const Six options[2] = {{0, 2000, -1, 0, 0, LAUNCH_DEFAULT | LAUNCH_INACTIVE},
                                {0, 5000, 0, 30, 100, LAUNCH_DEFAULT}};
        for (int i = 0; i < 2; ++i) {
            bool taken = false;
            for (const Entry& e : data.GetInventoryList()) {
                if (e.Location != LOCATION_MACHINE_RUN64 || ValueName(kLetters[i]) != e.Key) continue;
                const Six& o = options[i];
                ASSERT_GE(data.TakeUnderControl(e.Index, e.Location, e.Key, o[0], o[1], o[2], o[3], o[4], o[5]), 1);
                taken = true;
                break;
            }
            ASSERT_TRUE(taken);
        }
    }

    void TearDown() override { ClosePanel(); }

    void StartPanel()
    {
        ASSERT_TRUE(panel.Start());
        ASSERT_TRUE(panel.WaitForWindow());
        panel.Activate();
        Settle();
        edits = Children(panel.Window(), L"Edit");
        lists = Children(panel.Window(), L"ComboBox");
        ASSERT_EQ(edits.size(), 2u);
        ASSERT_EQ(lists.size(), 5u);
        std::sort(edits.begin(), edits.end(), [](HWND a, HWND b) {
            RECT ra, rb;
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.top < rb.top;
        });
    }

    void ClosePanel()
    {
        if (!panel.Running()) return;
        panel.Close();
        if (panel.WaitForExit(10000) == STILL_ACTIVE) panel.Kill();
    }

    // Lets the panel work off the input sent so far.
    void Settle() const
    {
        panel.WaitUntilResponsive();
        Sleep(50);
        panel.WaitUntilResponsive();
    }

    // A point of a child window, relative to its centre, in the panel's client coordinates.
    POINT PointOf(HWND child, int dx = 0, int dy = 0) const
    {
        RECT r;
        GetWindowRect(child, &r);
        POINT p{(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + dy};
        ScreenToClient(panel.Window(), &p);
        return p;
    }
    void ClickOn(HWND child, int dx = 0, int dy = 0) const
    {
        const POINT p = PointOf(child, dx, dy);
        panel.Click(p.x, p.y);
        Settle();
    }
    // A check box by its caption: click on its box.
    HWND Box(const wchar_t* caption) const
    {
        return FindWindowExW(panel.Window(), nullptr, L"LumvikCheckBox", caption);
    }
    void ClickBox(const wchar_t* caption) const
    {
        RECT r;
        GetWindowRect(Box(caption), &r);
        ClickOn(Box(caption), -(r.right - r.left) / 2 + 6);
        Sleep(600);   // two clicks at one spot would make a double click
    }
    // Opens a drop-down list, moves its selection by `steps` and closes it.
    void Choose(HWND list, int steps) const
    {
        ClickOn(list);
        for (int i = 0; i < std::abs(steps); ++i) panel.Key(steps > 0 ? VK_DOWN : VK_UP);
        panel.Key(VK_RETURN);
        Settle();
    }
    void SelectRow(int row) const
    {
        HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
        POINT p{kNameColumnX, row * kRowPitch + kRowPitch / 2};
        ClientToScreen(grid, &p);
        ScreenToClient(panel.Window(), &p);
        panel.Click(p.x, p.y);
        Settle();
        Sleep(600);
    }

    // The entry's six numbers once the service holds them (the last seen otherwise).
    Six Holds(wchar_t letter, const Six& expected) const
    {
        Six seen{};
        paneltest::WaitUntil([&] { return (seen = SixOf(ServiceEntry(letter))) == expected; }, 5000, 50);
        return seen;
    }

    // The window of the panel that has the keyboard focus.
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetWindowThreadProcessId(panel.Window(), nullptr), &info);
        return info.hwndFocus;
    }
    // Presses the key (with modifiers) once per expected window and records
    // where the focus went each time.
    std::vector<HWND> Walk(WORD vk, std::initializer_list<WORD> modifiers, const std::vector<HWND>& expected) const
    {
        std::vector<HWND> seen;
        for (HWND want : expected) {
            panel.Key(vk, modifiers);
            Settle();   // read after the key, also where the focus stays
            paneltest::WaitUntil([&] { return Focus() == want; }, 2000);
            seen.push_back(Focus());
        }
        return seen;
    }

    HWND EditPostDelay() const { return edits[0]; }
    HWND EditMaxDelay() const { return edits[1]; }
    // By place: Window State in the first column; Priority, Cpu, Disk in the
    // second; Weekdays in the third.
    HWND ComboBoxWindowState() const { return lists[0]; }
    HWND ComboBoxPriority() const { return lists[1]; }
    HWND ComboBoxMaxCpuLoad() const { return lists[2]; }
    HWND ComboBoxMaxDiskLoad() const { return lists[3]; }
    HWND ComboBoxWeekdays() const { return lists[4]; }

    paneltest::Panel panel;
    std::vector<HWND> edits;
    std::vector<HWND> lists;
};

constexpr int32_t kA = LAUNCH_DEFAULT | LAUNCH_INACTIVE;   // A is switched off in the grid
constexpr int32_t kB = LAUNCH_DEFAULT;

TEST_F(EditorPanelTest, EveryChangeReachesTheServiceAsTheWholeOptionSet)
{
    StartPanel();
    SelectRow(2);   // A
    paneltest::KeepScreenshot(panel.Window(), L"main-editor-active");
    EXPECT_EQ(TextOf(EditPostDelay()), L"2");
    EXPECT_FALSE(IsChecked(Box(L"Max. Delay")));
    EXPECT_EQ(TextOf(EditMaxDelay()), L"-");
    EXPECT_EQ(Selection(ComboBoxPriority()), 2);

    Choose(ComboBoxPriority(), 2);   // "Normal" to "High"
    Six want{0, 2000, -1, 0, 0, kA | LAUNCH_PRIORITY_HIGH};
    EXPECT_EQ(Holds('A', want), want);

    Choose(ComboBoxWeekdays(), 1);   // "Selected Days", no day checked yet
    const int32_t selected = (kA & ~LAUNCH_EVERY_DAY) | LAUNCH_PRIORITY_HIGH;
    want = {0, 2000, -1, 0, 0, selected};
    EXPECT_EQ(Holds('A', want), want);
    ClickBox(L"Monday");
    want = {0, 2000, -1, 0, 0, selected | LAUNCH_MONDAY};
    EXPECT_EQ(Holds('A', want), want);

    ClickBox(L"Max. Delay");
    EXPECT_TRUE(IsChecked(Box(L"Max. Delay")));
    EXPECT_EQ(TextOf(EditMaxDelay()), L"120");
    want = {0, 2000, 120000, 0, 0, selected | LAUNCH_MONDAY};
    EXPECT_EQ(Holds('A', want), want);
    ClickBox(L"Max. Delay");
    EXPECT_EQ(TextOf(EditMaxDelay()), L"-");
    want = {0, 2000, -1, 0, 0, selected | LAUNCH_MONDAY};
    EXPECT_EQ(Holds('A', want), want);

    ClickOn(EditPostDelay());
    panel.Key(VK_END);
    panel.Key(VK_BACK);
    panel.Type(L"45");
    Settle();
    want = {0, 45000, -1, 0, 0, selected | LAUNCH_MONDAY};
    EXPECT_EQ(Holds('A', want), want);

    // The upper arrow of the up-down steps the typed seconds.
    HWND upDown = FindWindowExW(panel.Window(), nullptr, L"msctls_updown32", nullptr);
    RECT r;
    GetWindowRect(upDown, &r);
    ClickOn(upDown, 0, -(r.bottom - r.top) / 4);
    EXPECT_EQ(TextOf(EditPostDelay()), L"46");
    want = {0, 46000, -1, 0, 0, selected | LAUNCH_MONDAY};
    EXPECT_EQ(Holds('A', want), want);
    EXPECT_EQ(SixOf(ServiceEntry('B')), (Six{0, 5000, 0, 30, 100, kB}));   // the other entry untouched
}

TEST_F(EditorPanelTest, MaxDelayOfZeroShowsCheckedAndStaysZero)
{
    StartPanel();
    SelectRow(3);   // B: MaxTimeAfterLogonMS 0, LowCPU 30, LowIO 100
    EXPECT_TRUE(IsChecked(Box(L"Max. Delay")));
    EXPECT_EQ(TextOf(EditMaxDelay()), L"0");
    EXPECT_EQ(TextOf(EditPostDelay()), L"5");
    EXPECT_EQ(Selection(ComboBoxMaxCpuLoad()), 3);
    EXPECT_EQ(Selection(ComboBoxMaxDiskLoad()), 0);   // 100 and more: "Disabled"

    Choose(ComboBoxWindowState(), 1);   // "Minimized"
    const Six want{0, 5000, 0, 30, 0, kB | LAUNCH_MINIMIZED};
    EXPECT_EQ(Holds('B', want), want);
}

TEST_F(EditorPanelTest, WithoutASelectedEntryNothingIsSentAndBoxesRefuseChecks)
{
    StartPanel();
    const auto unmanaged = Inventory();
    ASSERT_FALSE(unmanaged.empty());
    SelectRow(5);   // the first unmanaged entry: no managed entry selected
    EXPECT_FALSE(IsWindowEnabled(EditPostDelay()));
    EXPECT_FALSE(IsWindowEnabled(ComboBoxPriority()));
    EXPECT_EQ(TextOf(EditMaxDelay()), L"99");
    EXPECT_EQ(TextOf(EditPostDelay()), L"2");   // the default delay
    paneltest::KeepScreenshot(panel.Window(), L"main-editor-inactive");

    // The up-down beside the greyed delay is inactive with it.
    HWND upDown = FindWindowExW(panel.Window(), nullptr, L"msctls_updown32", nullptr);
    EXPECT_FALSE(IsWindowEnabled(upDown));
    RECT r;
    GetWindowRect(upDown, &r);
    ClickOn(upDown, 0, -(r.bottom - r.top) / 4);
    EXPECT_EQ(TextOf(EditPostDelay()), L"2");

    for (const wchar_t* caption : {L"Check For Running Instances", L"Max. Delay", L"Monday"}) {
        ClickBox(caption);
        EXPECT_FALSE(IsChecked(Box(caption))) << testing::PrintToString(std::wstring(caption));
    }
    EXPECT_EQ(SixOf(ServiceEntry('A')), (Six{0, 2000, -1, 0, 0, kA}));
    EXPECT_EQ(SixOf(ServiceEntry('B')), (Six{0, 5000, 0, 30, 100, kB}));
}

TEST_F(EditorPanelTest, FailedSendShowsTheEntryAsTheServiceHoldsIt)
{
    StartPanel();
    SelectRow(3);   // B
    ASSERT_TRUE(testsupport::StopLumvikService());
    Choose(ComboBoxPriority(), 2);   // "High": cannot be delivered
    EXPECT_TRUE(paneltest::WaitUntil([&] { return Selection(ComboBoxPriority()) == 2; }, 5000));
    ClickBox(L"Check For Running Instances");
    EXPECT_FALSE(IsChecked(Box(L"Check For Running Instances")));
    ASSERT_TRUE(testsupport::StartLumvikService());
    EXPECT_EQ(SixOf(ServiceEntry('B')), (Six{0, 5000, 0, 30, 100, kB}));
}

// The editor's Tab stops, column by column, as the eye reads them; a control
// that cannot change at that moment is no stop.
enum class Stop { Delay, MaxDelayBox, MaxDelayEdit, WindowState, Priority, CpuLoad, DiskLoad, Weekdays, Days,
                  Running, Keep, Grid };

struct TabCase {
    const char* name;
    int downs;            // arrow keys from the first selection (A) in the grid
    bool selectedDays;    // B starts on Mondays only
    std::vector<Stop> order;   // from the grid round to it
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

const TabCase kTabCases[] = {
    // A: every day, no Max. Delay.
    {"EveryDayWithoutMaxDelay", 0, false,
     {Stop::Delay, Stop::MaxDelayBox, Stop::WindowState, Stop::Priority, Stop::CpuLoad, Stop::DiskLoad,
      Stop::Weekdays, Stop::Running, Stop::Keep, Stop::Grid}},
    // B: Max. Delay of 0 s, its edit enabled.
    {"SelectedDaysWithMaxDelay", 1, true,
     {Stop::Delay, Stop::MaxDelayBox, Stop::MaxDelayEdit, Stop::WindowState, Stop::Priority, Stop::CpuLoad,
      Stop::DiskLoad, Stop::Weekdays, Stop::Days, Stop::Running, Stop::Keep, Stop::Grid}},
    // An unmanaged entry: the editor is inactive, nothing in it can change.
    {"NoManagedEntrySelected", 2, false, {Stop::Grid}},
};

class EditorTabOrderTest : public EditorPanelTest, public testing::WithParamInterface<TabCase> {
protected:
    std::vector<HWND> Windows(const std::vector<Stop>& stops) const
    {
        HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
        std::vector<HWND> windows;
        for (Stop stop : stops) {
            switch (stop) {
            case Stop::Delay: windows.push_back(EditPostDelay()); break;
            case Stop::MaxDelayBox: windows.push_back(Box(L"Max. Delay")); break;
            case Stop::MaxDelayEdit: windows.push_back(EditMaxDelay()); break;
            case Stop::WindowState: windows.push_back(ComboBoxWindowState()); break;
            case Stop::Priority: windows.push_back(ComboBoxPriority()); break;
            case Stop::CpuLoad: windows.push_back(ComboBoxMaxCpuLoad()); break;
            case Stop::DiskLoad: windows.push_back(ComboBoxMaxDiskLoad()); break;
            case Stop::Weekdays: windows.push_back(ComboBoxWeekdays()); break;
            case Stop::Days:
                for (const wchar_t* day :
                     {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday"})
                    windows.push_back(Box(day));
                break;
            case Stop::Running: windows.push_back(Box(L"Check For Running Instances")); break;
            case Stop::Keep: windows.push_back(Box(L"Keep controlled by Zelvan Lumvik")); break;
            case Stop::Grid: windows.push_back(grid); break;
            }
        }
        return windows;
    }
};

TEST_P(EditorTabOrderTest, TabWalksTheGridAndTheEditorColumnByColumnBothWays)
{
    const TabCase& c = GetParam();
    if (c.selectedDays) {
        AutoRunData data(false);
        data.LoadManagedList();
        const Entry b = ServiceEntry('B');
        ASSERT_GE(data.SetEntryOptions(b.Index, b.Location, b.Key, b.PreDelayMS, b.PostDelayMS,
                                       b.MaxTimeAfterLogonMS, b.LowCPU, b.LowIO,
                                       (b.LaunchOptions & ~LAUNCH_EVERY_DAY) | LAUNCH_MONDAY),
                  0);
    }
    StartPanel();
    HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return Focus() == grid; }, 2000)) << "the grid has the focus at the start";
    // The grid keeps its arrow keys.
    for (int i = 0; i < c.downs; ++i) {
        panel.Key(VK_DOWN);
        Settle();
        Sleep(200);   // past the deferred step over the section row
    }
    const wchar_t* shown[] = {L"2", L"5"};
    if (c.downs < 2) {
        ASSERT_TRUE(paneltest::WaitUntil([&] { return TextOf(EditPostDelay()) == shown[c.downs]; }, 3000));
    } else {
        ASSERT_TRUE(paneltest::WaitUntil([&] { return !IsWindowEnabled(EditPostDelay()); }, 3000));
    }

    const std::vector<HWND> order = Windows(c.order);
    EXPECT_EQ(Walk(VK_TAB, {}, order), order);
    std::vector<HWND> back(order.rbegin() + 1, order.rend());
    back.push_back(grid);
    EXPECT_EQ(Walk(VK_TAB, {VK_SHIFT}, back), back);
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorTabOrderTest, testing::ValuesIn(kTabCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorPanelTest, ASpaceReleasedAfterTabChangesNothingAndAWholePressDoes)
{
    StartPanel();
    HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
    ASSERT_TRUE(paneltest::WaitUntil([&] { return Focus() == grid; }, 2000));
    panel.Key(VK_DOWN);   // B
    ASSERT_TRUE(paneltest::WaitUntil([&] { return TextOf(EditPostDelay()) == L"5"; }, 3000));
    HWND running = Box(L"Check For Running Instances");
    HWND keep = Box(L"Keep controlled by Zelvan Lumvik");
    ASSERT_EQ(Walk(VK_TAB, {VK_SHIFT}, {keep, running}), (std::vector<HWND>{keep, running}));

    // Pressed on one box, released on the next.
    panel.KeyDown(VK_SPACE);
    ASSERT_EQ(Walk(VK_TAB, {}, {keep}), std::vector<HWND>{keep});
    panel.KeyUp(VK_SPACE);
    Settle();
    Sleep(300);
    EXPECT_FALSE(IsChecked(running));
    EXPECT_TRUE(IsChecked(keep));
    EXPECT_EQ(SixOf(ServiceEntry('B')), (Six{0, 5000, 0, 30, 100, kB}));

    // A whole press on the box that has the focus.
    panel.Key(VK_SPACE);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return !IsChecked(keep); }, 3000));
    const Six want{0, 5000, 0, 30, 0, kB & ~LAUNCH_KEEP_CONTROLLED};
    EXPECT_EQ(Holds('B', want), want);
}

TEST_F(EditorPanelTest, AnEntryReleasedElsewhereWhileItsDelayHasTheFocusLeavesTheFocusOnAControl)
{
    StartPanel();
    SelectRow(3);   // B, the last managed entry
    ClickOn(EditPostDelay());
    ASSERT_TRUE(paneltest::WaitUntil([&] { return Focus() == EditPostDelay(); }, 2000));
    {
        AutoRunData other(false);
        other.LoadManagedList();
        const Entry b = ServiceEntry('B');
        ASSERT_GE(other.ReleaseFromControl(b.Index, b.Location, b.Key), 0);
    }
    // The next keystroke is refused: the panel reloads, the selection goes
    // with B to the unmanaged section and the editor turns inactive.
    panel.Key(VK_END);
    panel.Type(L"7");
    Settle();
    Sleep(300);
    Settle();
    EXPECT_EQ(ServiceEntry('B').Index, -1);
    const HWND before = Focus();
    EXPECT_EQ(before, FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr)) << "the grid lost the focus";
    // The grid still answers: Home selects A (past the section row), and
    // Tab goes on into the editor.
    panel.Key(VK_HOME);
    Settle();
    Sleep(300);
    ASSERT_TRUE(paneltest::WaitUntil([&] { return IsWindowEnabled(EditPostDelay()) != FALSE; }, 3000));
    panel.Key(VK_TAB);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return Focus() != nullptr && Focus() != before; }, 2000))
        << "Tab moved no focus";
}

// ---- the Options dialog --------------------------------------------------------

struct Dialog {
    HWND window = nullptr;
    HWND delay = nullptr;
    HWND cpu = nullptr;
    HWND disk = nullptr;
    HWND updates = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
};

class OptionsDialogTest : public EditorPanelTest {
protected:
    Dialog Open() const
    {
        Dialog d;
        d.window = panel.OpenOptionsDialog();
        if (!d.window) return d;
        d.delay = FindWindowExW(d.window, nullptr, L"Edit", nullptr);
        const auto lists = Children(d.window, L"ComboBox");   // one above the other
        if (lists.size() == 2) {
            d.cpu = lists[0];
            d.disk = lists[1];
        }
        d.updates = FindWindowExW(d.window, nullptr, L"Button", L"Check For Updates");
        d.ok = FindWindowExW(d.window, nullptr, L"TColorButtonNF", L"OK");
        d.cancel = FindWindowExW(d.window, nullptr, L"TColorButtonNF", L"Cancel");
        return d;
    }

    // Clicks a control of the dialog.
    void ClickIn(const Dialog& d, HWND control) const
    {
        RECT r;
        GetWindowRect(control, &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(panel.Window(), &p);   // the harness clicks in the panel's coordinates
        panel.Click(p.x, p.y);
        (void)d;
        Settle();
    }
    bool Closed(const Dialog& d) const
    {
        return paneltest::WaitUntil([&] { return !IsWindowVisible(d.window); }, testsupport::kAfterWindowHidesMs);
    }
};

TEST_F(OptionsDialogTest, OkKeepsTheDefaultsCancelDropsThemAndTakeOverAndRestartUseThem)
{
    StartPanel();
    Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    ASSERT_TRUE(d.delay && d.cpu && d.disk && d.updates && d.ok && d.cancel);
    // Nothing stored yet: 2 s, 30 %, 30 %, update check on.
    EXPECT_EQ(TextOf(d.delay), L"2");
    EXPECT_EQ(Selection(d.cpu), 3);
    EXPECT_EQ(Selection(d.disk), 3);
    EXPECT_TRUE(IsChecked(d.updates));

    ClickIn(d, d.delay);
    panel.Key(VK_END);
    panel.Key(VK_BACK);
    panel.Type(L"7");
    ClickIn(d, d.cpu);
    panel.Key(VK_DOWN);
    panel.Key(VK_DOWN);
    panel.Key(VK_RETURN);
    ClickIn(d, d.updates);
    ClickIn(d, d.ok);
    ASSERT_TRUE(Closed(d));
    Sleep(600);

    // Cancel leaves them as OK stored them.
    d = Open();
    ASSERT_NE(d.window, nullptr);
    EXPECT_EQ(TextOf(d.delay), L"7");
    EXPECT_EQ(Selection(d.cpu), 5);
    EXPECT_FALSE(IsChecked(d.updates));
    ClickIn(d, d.delay);
    panel.Key(VK_END);
    panel.Key(VK_BACK);
    panel.Type(L"9");
    ClickIn(d, d.cancel);
    ASSERT_TRUE(Closed(d));
    Sleep(600);
    d = Open();
    ASSERT_NE(d.window, nullptr);
    EXPECT_EQ(TextOf(d.delay), L"7");
    ClickIn(d, d.cancel);
    ASSERT_TRUE(Closed(d));
    Sleep(600);

    // A double click on the unmanaged C takes it over with the new defaults.
    const auto inventory = Inventory();
    int position = -1;
    for (size_t i = 0; i < inventory.size(); ++i)
        if (ValueName('C') == inventory[i].Key) position = static_cast<int>(i);
    ASSERT_GE(position, 0);
    const int row = 2 + 2 + 1 + position;   // header, managed title, A, B, unmanaged title
    HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
    POINT p{kNameColumnX, row * kRowPitch + kRowPitch / 2};
    ClientToScreen(grid, &p);
    ScreenToClient(panel.Window(), &p);
    panel.DoubleClick(p.x, p.y);
    Settle();
    const Six want{0, 7000, -1, 50, 30, LAUNCH_DEFAULT};
    EXPECT_EQ(Holds('C', want), want);

    // Closing writes them; the next run reads them back.
    ClosePanel();
    long long value = 0;
    ASSERT_TRUE(paneltest::GetPanelSettingNumber(L"DefaultPostDelay", &value));
    EXPECT_EQ(value, 7000);
    ASSERT_TRUE(paneltest::GetPanelSettingNumber(L"DefaultCPULoad", &value));
    EXPECT_EQ(value, 50);
    ASSERT_TRUE(paneltest::GetPanelSettingNumber(L"DefaultIOLoad", &value));
    EXPECT_EQ(value, 30);
    ASSERT_TRUE(paneltest::GetPanelSettingNumber(L"CheckForUpdates", &value));
    EXPECT_EQ(value, 0);
    StartPanel();
    d = Open();
    ASSERT_NE(d.window, nullptr);
    EXPECT_EQ(TextOf(d.delay), L"7");
    EXPECT_EQ(Selection(d.cpu), 5);
    EXPECT_EQ(Selection(d.disk), 3);
    EXPECT_FALSE(IsChecked(d.updates));
    ClickIn(d, d.cancel);
}


TEST_F(OptionsDialogTest, TabWalksTheDialogBothWaysAndEscapeOrEnterOutsideTheButtonsDoNothing)
{
    StartPanel();
    HWND grid = FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr);
    const Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return Focus() == d.delay; }, 2000)) << "the first control has the focus";

    const std::vector<HWND> order{d.cpu, d.disk, d.updates, d.ok, d.cancel, d.delay};
    EXPECT_EQ(Walk(VK_TAB, {}, order), order);
    const std::vector<HWND> back{d.cancel, d.ok, d.updates, d.disk, d.cpu, d.delay};
    EXPECT_EQ(Walk(VK_TAB, {VK_SHIFT}, back), back);

    // No key closes the dialog but on its buttons.
    for (HWND at : {d.delay, d.updates}) {
        for (WORD vk : {VK_ESCAPE, VK_RETURN}) {
            panel.Key(vk);
            Settle();
            Sleep(300);
            EXPECT_TRUE(IsWindowVisible(d.window)) << "key " << vk << " closed the dialog";
            EXPECT_EQ(Focus(), at);
        }
        if (at == d.delay) Walk(VK_TAB, {}, {d.cpu, d.disk, d.updates});
    }
    ClickIn(d, d.cancel);
    ASSERT_TRUE(Closed(d));
    EXPECT_TRUE(paneltest::WaitUntil([&] { return Focus() == grid; }, testsupport::kAfterWindowHidesMs))
        << "the focus goes back to the grid";
}

TEST_F(OptionsDialogTest, SpaceTicksTheBoxAndPressesOkEnterPressesCancel)
{
    StartPanel();
    Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    ASSERT_TRUE(IsChecked(d.updates));
    EXPECT_EQ(Walk(VK_TAB, {}, {d.cpu, d.disk, d.updates}), (std::vector<HWND>{d.cpu, d.disk, d.updates}));
    panel.Key(VK_SPACE);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return !IsChecked(d.updates); }, 2000));
    Walk(VK_TAB, {}, {d.ok});
    panel.Key(VK_SPACE);
    ASSERT_TRUE(Closed(d));
    Sleep(600);

    // Reopened, it shows what OK kept; Enter on Cancel drops a new change.
    d = Open();
    ASSERT_NE(d.window, nullptr);
    EXPECT_FALSE(IsChecked(d.updates));
    Walk(VK_TAB, {}, {d.cpu, d.disk, d.updates});
    panel.Key(VK_SPACE);
    EXPECT_TRUE(paneltest::WaitUntil([&] { return IsChecked(d.updates); }, 2000));
    Walk(VK_TAB, {}, {d.ok, d.cancel});
    panel.Key(VK_RETURN);
    ASSERT_TRUE(Closed(d));

    ClosePanel();
    long long value = -1;
    ASSERT_TRUE(paneltest::GetPanelSettingNumber(L"CheckForUpdates", &value));
    EXPECT_EQ(value, 0);
}

TEST_F(OptionsDialogTest, AKeyReleasedAfterTabPressesNothingAndAWholePressDoes)
{
    StartPanel();
    const Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    ASSERT_TRUE(IsChecked(d.updates));
    ASSERT_EQ(Walk(VK_TAB, {}, {d.cpu, d.disk, d.updates}), (std::vector<HWND>{d.cpu, d.disk, d.updates}));
    const struct {
        WORD key;
        HWND pressedOn;
        bool back;   // Shift+Tab between the press and the release
        HWND releasedOn;
    } steps[] = {
        {VK_SPACE, d.updates, false, d.ok},
        {VK_SPACE, d.ok, true, d.updates},
        {VK_RETURN, d.updates, false, d.ok},
        {VK_RETURN, d.ok, false, d.cancel},
        {VK_SPACE, d.cancel, true, d.ok},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(Focus(), step.pressedOn);
        panel.KeyDown(step.key);
        Walk(VK_TAB, step.back ? std::initializer_list<WORD>{VK_SHIFT} : std::initializer_list<WORD>{},
             {step.releasedOn});
        panel.KeyUp(step.key);
        Settle();
        Sleep(300);
        EXPECT_TRUE(IsWindowVisible(d.window)) << "key " << step.key << " closed the dialog";
        EXPECT_TRUE(IsChecked(d.updates)) << "key " << step.key;
    }
    // Back on Cancel, a whole press of Enter closes without keeping anything.
    Walk(VK_TAB, {}, {d.cancel});
    panel.Key(VK_RETURN);
    EXPECT_TRUE(Closed(d));
}

// Pixels not in the face colour along each side of a colour button, in a band
// just inside its 2-pixel frame: top, bottom, left, right.
std::array<int, 4> FocusMarks(HWND button)
{
    constexpr COLORREF kFace = 12946010;
    const auto shot = paneltest::CaptureClient(button);
    const int w = shot.area.right, h = shot.area.bottom;
    std::array<int, 4> marks{};
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (shot.At(x, y) == kFace) continue;
            if (y < 6) ++marks[0];
            if (y >= h - 6) ++marks[1];
            if (x < 6) ++marks[2];
            if (x >= w - 6) ++marks[3];
        }
    return marks;
}

bool MarkedAllRound(const std::array<int, 4>& marks)
{
    return std::all_of(marks.begin(), marks.end(), [](int m) { return m >= 8; });
}

TEST_F(OptionsDialogTest, TheButtonWithTheFocusShowsItInsideItsEdge)
{
    StartPanel();
    const Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    ASSERT_EQ(Walk(VK_TAB, {}, {d.cpu, d.disk, d.updates, d.ok}),
              (std::vector<HWND>{d.cpu, d.disk, d.updates, d.ok}));
    EXPECT_TRUE(paneltest::WaitUntil([&] { return MarkedAllRound(FocusMarks(d.ok)); }, 3000))
        << "OK draws no focus";
    EXPECT_EQ(FocusMarks(d.cancel), (std::array<int, 4>{}));
    paneltest::KeepScreenshot(d.window, L"options-dialog-focus-ok");

    Walk(VK_TAB, {}, {d.cancel});
    EXPECT_TRUE(paneltest::WaitUntil([&] { return MarkedAllRound(FocusMarks(d.cancel)); }, 3000))
        << "Cancel draws no focus";
    EXPECT_TRUE(paneltest::WaitUntil([&] { return FocusMarks(d.ok) == std::array<int, 4>{}; }, 3000))
        << "OK keeps its focus drawn";
    ClickIn(d, d.cancel);
    EXPECT_TRUE(Closed(d));
}

// A child's place in its parent's client coordinates.
RECT PlaceOf(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool Dark(COLORREF c) { return GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60; }

// How wide a text's letters come out in a font (Wine draws Tahoma's letters
// narrower than the text's measured extent).
int InkWidth(const wchar_t* text, HFONT font)
{
    constexpr int kWidth = 400, kHeight = 40;
    wl::WindowDC screen(nullptr);
    wl::UniqueMemoryDC dc(CreateCompatibleDC(screen.get()));
    void* bits = nullptr;
    wl::UniqueBitmap bitmap = wl::MakeDib32(kWidth, kHeight, &bits);
    int left = INT_MAX, right = -1;
    {
        wl::SelectGuard select(dc.get(), bitmap.get());
        wl::SelectGuard selectFont(dc.get(), font);
        wl::FillSolid(dc.get(), RECT{0, 0, kWidth, kHeight}, RGB(255, 255, 255));
        SetBkMode(dc.get(), TRANSPARENT);
        SetTextColor(dc.get(), RGB(0, 0, 0));
        TextOutW(dc.get(), 10, 10, text, static_cast<int>(wcslen(text)));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Dark(GetPixel(dc.get(), x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
    }
    return right - left + 1;
}

// What a user reads in the dialog: each caption beside its control, whole,
// inside its group box, whose inside is in the dialog's own colour.
TEST_F(OptionsDialogTest, ShowsEveryCaptionInsideGroupBoxesInTheDialogsColour)
{
    StartPanel();
    const Dialog d = Open();
    ASSERT_NE(d.window, nullptr);
    ASSERT_TRUE(d.delay && d.cpu && d.disk && d.updates);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Settle();
    // Painted: the dialog's colour in its corner, outside the group boxes.
    paneltest::WaitUntil([&] { return paneltest::CaptureClient(d.window).At(3, 3) == face; }, 3000);
    paneltest::KeepScreenshot(d.window, L"options-dialog");
    const auto shot = paneltest::CaptureClient(d.window);
    // The group boxes where the dialog has them.
    const RECT boxes[2] = {{8, 8, 8 + 257, 8 + 137}, {8, 151, 8 + 257, 151 + 41}};

    const wl::UniqueFont font = wl::MakeFont(L"Tahoma", -11);
    const struct {
        const wchar_t* caption;
        HWND control;
    } rows[] = {{L"Default Delay (sec)", d.delay},
                {L"Default CPU Load (%)", d.cpu},
                {L"Default Disk Load (%)", d.disk}};
    std::vector<RECT> covered{PlaceOf(d.delay), PlaceOf(d.cpu), PlaceOf(d.disk), PlaceOf(d.updates)};
    for (const auto& row : rows) {
        // The caption lies left of its control, level with it: dark text on
        // the dialog's colour, as wide as the caption's text.
        const RECT control = PlaceOf(row.control);
        const RECT area{boxes[0].left + 4, control.top, control.left - 4, control.bottom};
        covered.push_back(area);
        int inkLeft = INT_MAX, inkRight = -1, facePixels = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const COLORREF c = shot.At(x, y);
                facePixels += c == face;
                if (Dark(c)) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        const std::string name = testing::PrintToString(std::wstring(row.caption));
        ASSERT_GE(inkRight, 0) << "no text where " << name << " belongs";
        EXPECT_NEAR(inkRight - inkLeft + 1, InkWidth(row.caption, font.get()), 2) << name;
        EXPECT_GT(facePixels, (area.right - area.left) * (area.bottom - area.top) / 2) << name;
    }
    // Inside each frame, everything that is neither a control nor a caption
    // shows the dialog's colour.
    for (const RECT& box : boxes) {
        const RECT inside{box.left + 4, box.top + 16, box.right - 4, box.bottom - 4};
        int wrong = 0;
        POINT first{-1, -1};
        for (int y = inside.top; y < inside.bottom; ++y)
            for (int x = inside.left; x < inside.right; ++x) {
                bool skip = false;
                for (const RECT& r : covered) skip = skip || Inside(r, x, y);
                if (skip || shot.At(x, y) == face) continue;
                if (wrong++ == 0) first = POINT{x, y};
            }
        EXPECT_EQ(wrong, 0) << "first at " << first.x << "," << first.y << ": 0x" << std::hex
                            << shot.At(first.x < 0 ? 0 : first.x, first.y < 0 ? 0 : first.y);
    }
    ClickIn(d, d.cancel);
}

}  // namespace
