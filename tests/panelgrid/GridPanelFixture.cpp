/*
 * Test fixture helpers for the panel and its grid. Free functions write, delete and read the
 * test's Run values in the 64-bit machine Run key and read the service's managed and inventory
 * lists afresh on each call. A global environment installs and starts the service once for the
 * whole program and clears everything before and after. `Prepare` resets the service's state over
 * a control session before each test body; `StartPanel` then launches the panel. The input helpers
 * send real mouse events at points from `CellPoint` and wait with `Settle` until the panel has
 * handled them.
 */
#include "GridPanelFixture.h"

#include <algorithm>

#include "RpcTestClient.h"
#include "ServiceHarness.h"
#include "TestSupport.h"
#include "Unique.h"

namespace gridtest {

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kAllLetters[] = L"ABCDEFGH";
// Column widths in pixels, in grid order; `CellPoint` adds one pixel per column for the grid line.
constexpr int kColumnWidths[] = {40, 40, 215, 58, 76, 45, 62, 62, 122, 225};
constexpr int kRowPitch = 21;   // default row height 20 + one grid line
constexpr int kDelay = 5;
constexpr COLORREF kCurrentRowColour = 0xE1FFFF;

cl::UniqueKey OpenRunKey(REGSAM access)
{
    cl::UniqueKey key;
    // Creates the key if it is missing. `KEY_WOW64_64KEY` makes every build use the 64-bit view. A
    // failure is not checked, so the returned key stays empty and later calls on it fail.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, access | KEY_WOW64_64KEY, nullptr, key.put(),
                    nullptr);
    return key;
}

std::vector<Entry> ToVector(const AutoRunData::EntryList& list) { return {list.begin(), list.end()}; }

}  // namespace

std::wstring ValueName(wchar_t letter) { return std::wstring(L"LumvikGrid") + letter; }
std::wstring ValueData(wchar_t letter) { return L"\"C:\\lumvik grid\\" + ValueName(letter) + L".exe\" /tray"; }

void SetRunValue(wchar_t letter)
{
    const std::wstring data = ValueData(letter);
    // The byte count includes the terminating null: for 10 characters it is (10 + 1) * 2 = 22.
    RegSetValueExW(OpenRunKey(KEY_SET_VALUE).get(), ValueName(letter).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
}

void DeleteRunValue(wchar_t letter) { RegDeleteValueW(OpenRunKey(KEY_SET_VALUE).get(), ValueName(letter).c_str()); }

bool ReadRunValue(wchar_t letter, DWORD& type, std::string& bytes)
{
    const cl::UniqueKey key = OpenRunKey(KEY_QUERY_VALUE);
    BYTE data[2048];
    DWORD size = sizeof(data);
    // A value larger than the 2048-byte buffer also fails here and is reported as absent.
    if (RegQueryValueExW(key.get(), ValueName(letter).c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS)
        return false;
    // `size` is the count the registry filled in, so the stored terminator is kept and tests can
    // compare the bytes exactly.
    bytes.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

std::vector<Entry> ManagedList()
{
    AutoRunData data(false);
    data.LoadManagedList();
    return ToVector(data.GetManagedList());
}

std::vector<Entry> InventoryList()
{
    AutoRunData data(false);
    data.ScanInventory();
    return ToVector(data.GetInventoryList());
}

std::vector<std::wstring> ManagedKeys()
{
    std::vector<std::wstring> keys;
    for (const Entry& e : ManagedList()) keys.push_back(e.Key);
    return keys;
}

Entry Managed(const std::wstring& key)
{
    for (const Entry& e : ManagedList())
        if (key == e.Key) return e;
    // An absent key yields a default `Entry`, so `Inactive` on a released entry reads default
    // options.
    return Entry();
}

void ReleaseElsewhere(wchar_t letter)
{
    // The release alone, as the control interface takes it: no scan follows,
    // so the service's inventory stays as the panel last read it.
    const Entry e = Managed(ValueName(letter));
    testsupport::RpcSession other;
    ASSERT_TRUE(other.Connected());
    std::wstring key = e.Key;
    // A negative result from the call is a failure.
    ASSERT_GE(other.Call([&](AUTORUN_CONTEXT c) { return RpcReleaseFromControl(c, e.Index, e.Location, key.data()); }),
              0);
}

::testing::AssertionResult OrderBecomes(const std::wstring& letters)
{
    std::vector<std::wstring> want;
    for (wchar_t l : letters) want.push_back(ValueName(l));
    std::vector<std::wstring> have;
    // The wait's result is not used: `have` holds the last list read, and the failure message
    // prints it.
    paneltest::WaitUntil([&] { return (have = ManagedKeys()) == want; }, 5000, 50);
    if (have == want) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "managed:";
    for (const auto& k : have) failure << " " << std::string(k.begin(), k.end());
    return failure;
}

const std::wstring kTwinServices[2] = {L"LumvikGridTwin1", L"LumvikGridTwin2"};

std::function<bool(const Entry&)> IsService(const std::wstring& name)
{
    // Matches service entries by their `Arguments`, compared case-insensitively.
    return [name](const Entry& e) { return e.Location == LOCATION_SERVICE && _wcsicmp(e.Arguments, name.c_str()) == 0; };
}

int InventoryRow(wchar_t letter, int managed)
{
    return InventoryRowWhere([&](const Entry& e) { return ValueName(letter) == e.Key; }, managed);
}

int InventoryRowWhere(const std::function<bool(const Entry&)>& match, int managed)
{
    for (const Entry& e : InventoryList())
        if (match(e)) return 2 + std::max(managed, 1) + 1 + e.Index;
    return -1;
}

namespace {

// The service for the whole program: one install, one start.
class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Clears leftovers from an earlier run before installing.
        Clean();
        ASSERT_TRUE(testsupport::InstallService());
        ASSERT_TRUE(testsupport::StartLumvikService());
    }
    void TearDown() override { Clean(); }

private:
    static void Clean()
    {
        testsupport::RemoveService();
        testsupport::DeleteServiceStore();
        paneltest::DeletePanelSettings();
        for (const wchar_t* l = kAllLetters; *l; ++l) DeleteRunValue(*l);
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

void GridPanelTest::SetUp()
{
    // A test may stop the service and leave it stopped, so the next test starts it again.
    if (testsupport::ServiceState() != SERVICE_RUNNING) {
        ASSERT_TRUE(testsupport::StartLumvikService());
    }
}

void GridPanelTest::TearDown()
{
    if (panel.Running()) {
        panel.Close();
        // `STILL_ACTIVE` means the wait timed out, so the process is killed.
        if (panel.WaitForExit(10000) == STILL_ACTIVE) panel.Kill();
    }
    if (twinsMade_) {
        // Releases every entry before the twin services are deleted.
        Prepare(L"", 0);
        for (const auto& name : kTwinServices) testsupport::DeleteTestService(name);
    }
}

void GridPanelTest::MakeTwinServices()
{
    twinsMade_ = true;
    for (const auto& name : kTwinServices) ASSERT_TRUE(testsupport::CreateTestService(name, nullptr));
}

void GridPanelTest::Prepare(const std::wstring& letters, int managed)
{
    letters_ = letters;
    // Straight through the control interface: release whatever an earlier
    // test left under control, then take over exactly what this test names.
    testsupport::RpcSession session;
    ASSERT_TRUE(session.Connected());
    for (const Entry& e : session.ManagedList()) {
        // A mutable copy, because the call takes the key's `data()` pointer.
        std::wstring key = e.Key;
        ASSERT_GE(session.Call([&](AUTORUN_CONTEXT c) { return RpcReleaseFromControl(c, 0, e.Location, key.data()); }),
                  0);
    }
    // Only the named letters remain in the Run key, so the inventory holds exactly those.
    for (const wchar_t* l = kAllLetters; *l; ++l) DeleteRunValue(*l);
    for (wchar_t l : letters) SetRunValue(l);
    // The scan lets `FindInventory` see the values written just above.
    session.Call(RpcScanInventory);
    for (int i = 0; i < managed; ++i) {
        std::wstring key = ValueName(letters[i]);
        const LONG index = session.FindInventory(key.c_str(), LOCATION_MACHINE_RUN64);
        ASSERT_GE(index, 0);
        // The call returns the new managed count, so the take-overs run one at a time in letter
        // order: i = 0 must give 1.
        ASSERT_EQ(session.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, index, LOCATION_MACHINE_RUN64, key.data(), 0, 3000, -1, 0, 0,
                                       LAUNCH_DEFAULT);
        }),
                  i + 1);
    }
}

void GridPanelTest::StartPanel()
{
    ASSERT_TRUE(panel.Start());
    ASSERT_TRUE(panel.WaitForWindow());
    ASSERT_NE(Grid(), nullptr);
    panel.Activate();
    // The first fill's selection skip runs on a timer tick: let it pass.
    Sleep(300);
    Settle();
}

HWND GridPanelTest::Grid() const { return FindWindowExW(panel.Window(), nullptr, L"LumvikGrid", nullptr); }

POINT GridPanelTest::CellPoint(int col, int row, int dx) const
{
    int x = 0;
    for (int c = 0; c < col; ++c) x += kColumnWidths[c] + 1;
    // Example: column 1, row 3 gives x = 41 + 20 = 61 and y = 63 + 10 = 73 in grid coordinates.
    // These are then turned into panel client coordinates by way of the screen.
    POINT p{x + kColumnWidths[col] / 2 + dx, row * kRowPitch + kRowPitch / 2};
    ClientToScreen(Grid(), &p);
    ScreenToClient(panel.Window(), &p);
    return p;
}

namespace {
testsupport::MouseButton Which(bool right)
{
    return right ? testsupport::MouseButton::Right : testsupport::MouseButton::Left;
}
}  // namespace

void GridPanelTest::Press(POINT p, bool right) const
{
    // Waits for the panel to answer before the button goes down.
    panel.WaitUntilResponsive();
    testsupport::MouseMoveTo(panel.ToScreen(p.x, p.y));
    testsupport::MouseDown(panel.ToScreen(p.x, p.y), Which(right));
    Settle();
}

void GridPanelTest::MoveMouse(POINT p) const
{
    testsupport::MouseMoveTo(panel.ToScreen(p.x, p.y));
    Settle();
}

void GridPanelTest::ReleaseButton(POINT p, bool right) const
{
    testsupport::MouseUp(panel.ToScreen(p.x, p.y), Which(right));
    Settle();
}

void GridPanelTest::ClickCell(int col, int row, int dx) const
{
    const POINT p = CellPoint(col, row, dx);
    panel.Click(p.x, p.y);
    Settle();
    Sleep(600);
}

void GridPanelTest::ClickDelayEdit() const { ClickEdit(DelayEdit()); }

void GridPanelTest::ClickEdit(HWND edit) const
{
    RECT r;
    GetWindowRect(edit, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(panel.Window(), &p);
    panel.Click(p.x, p.y);
    Settle();
}

void GridPanelTest::Settle() const
{
    // Twice, with time between: the input sent so far reaches the panel,
    // and the handlers it starts finish.
    panel.WaitUntilResponsive();
    Sleep(50);
    panel.WaitUntilResponsive();
}

namespace {
// The option editor's edits, visible ones, from the top down.
std::vector<HWND> EditorEdits(HWND form)
{
    std::vector<HWND> edits;
    // Only direct children of `form` are visited, and hidden edits are skipped.
    for (HWND h = FindWindowExW(form, nullptr, L"Edit", nullptr); h; h = FindWindowExW(form, h, L"Edit", nullptr))
        if (IsWindowVisible(h)) edits.push_back(h);
    // Sorted by top edge, so `DelayEdit` takes the topmost edit and `MaxDelayEdit` the second.
    std::sort(edits.begin(), edits.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return edits;
}
}  // namespace

HWND GridPanelTest::DelayEdit() const
{
    const std::vector<HWND> edits = EditorEdits(panel.Window());
    return edits.empty() ? nullptr : edits.front();
}

HWND GridPanelTest::MaxDelayEdit() const
{
    const std::vector<HWND> edits = EditorEdits(panel.Window());
    return edits.size() < 2 ? nullptr : edits[1];
}

std::wstring GridPanelTest::EditorDelay() const
{
    HWND edit = DelayEdit();
    // Empty when there is no edit or it is disabled.
    if (!edit || !IsWindowEnabled(edit)) return L"";
    wchar_t text[64] = {};
    // The timeout keeps a hung panel from blocking the test; the text is cut at 64 characters.
    SendMessageTimeoutW(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    return text;
}

int GridPanelTest::ShownCurrentRow(int rows) const
{
    // The result is the one row showing the current-row colour, -1 if no row does, or -2 if more
    // than one does.
    int found = -1;
    for (int r = 1; r < rows; ++r) {
        // Near the right end of the Delay cell: past its short text and
        // inside the focus rectangle.
        const POINT p = CellPoint(kDelay, r, 18);
        // Samples six pixels above the row's middle.
        if (panel.Pixel(p.x, p.y - 6) == kCurrentRowColour) found = found == -1 ? r : -2;
    }
    return found;
}

}  // namespace gridtest
