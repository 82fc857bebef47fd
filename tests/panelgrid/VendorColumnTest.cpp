// The Vendor column of the real panel for a program file in the user's
// Startup folder: read from the screen, against the same program's vendor
// in a row that showed it from the start.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GridPanelFixture.h"
#include "RpcTestClient.h"
#include "TestSupport.h"

namespace gridtest {
namespace {

constexpr int kName = 2;
constexpr int kVendor = 8;
constexpr int kVendorWidth = 122;   // built-in widths
constexpr int kRowHeight = 20;

const wchar_t kManagedFile[] = L"LumvikVendorManaged.exe";
const wchar_t kShownFile[] = L"LumvikVendorShown.exe";

std::wstring StartupFolder()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

// Copies of a program whose version information names a company, in the
// user's Startup folder; gone with the object, wherever the service put them.
struct VersionedStartupFiles {
    VersionedStartupFiles()
    {
        for (const wchar_t* name : {kManagedFile, kShownFile})
            made = CopyFileW((testsupport::BinDir() + L"\\lumvik_vendor_versioned.exe").c_str(),
                             (StartupFolder() + L"\\" + name).c_str(), FALSE) != FALSE && made;
    }
    ~VersionedStartupFiles()
    {
        const std::wstring store = testsupport::StoreSubfolder(testsupport::CurrentUserSid());
        for (const wchar_t* name : {kManagedFile, kShownFile}) {
            DeleteFileW((StartupFolder() + L"\\" + name).c_str());
            DeleteFileW((store + L"\\" + name).c_str());
        }
    }
    bool made = true;
};

std::function<bool(const Entry&)> IsStartupFile(const wchar_t* name)
{
    return [name](const Entry& e) { return e.Location == LOCATION_USER_STARTUP && _wcsicmp(e.Key, name) == 0; };
}

class VendorColumnTest : public GridPanelTest {
protected:
    void TearDown() override
    {
        GridPanelTest::TearDown();
        Prepare(L"", 0);   // the Startup file back before it goes
        files.reset();
    }

    // The dark pixels of a row's Vendor cell as the screen shows it, by
    // their place in the cell: the text without the row's fill (white or
    // the current row's pale yellow, both full red).
    std::vector<bool> VendorInk(int row) const
    {
        const POINT centre = CellPoint(kVendor, row);
        const RECT cell{centre.x - kVendorWidth / 2 + 1, centre.y - kRowHeight / 2 + 1,
                        centre.x + kVendorWidth / 2 - 1, centre.y + kRowHeight / 2 - 1};
        const paneltest::Panel::Snapshot shot = panel.Capture(cell);
        std::vector<bool> ink;
        for (COLORREF c : shot.pixels) ink.push_back(GetRValue(c) < 0x80);
        return ink;
    }
    static size_t Count(const std::vector<bool>& ink) { return static_cast<size_t>(std::count(ink.begin(), ink.end(), true)); }

    std::unique_ptr<VersionedStartupFiles> files = std::make_unique<VersionedStartupFiles>();
};

// Managed when the panel starts, the file lies in the service's store and
// shows no vendor; released, it is back, and the next fill shows it.
TEST_F(VendorColumnTest, AStartupFileReleasedInThePanelShowsItsVendor)
{
    ASSERT_TRUE(files->made);
    Prepare(L"", 0);
    {
        testsupport::RpcSession other;
        ASSERT_TRUE(other.Connected());
        ASSERT_EQ(other.Call(RpcScanInventory), 0);
        const LONG index = other.FindInventory(kManagedFile, LOCATION_USER_STARTUP);
        ASSERT_GE(index, 0);
        std::wstring key = kManagedFile;
        ASSERT_EQ(other.Call([&](AUTORUN_CONTEXT c) {
            return RpcTakeUnderControl(c, index, LOCATION_USER_STARTUP, key.data(), 0, 3000, -1, 0, 0,
                                       LAUNCH_DEFAULT);
        }),
                  1);
    }
    ASSERT_EQ(testsupport::TreeState(StartupFolder() + L"\\" + kManagedFile), "absent");
    StartPanel();
    Settle();
    EXPECT_EQ(Count(VendorInk(2)), 0u) << "a vendor for a file that is away";

    const POINT managed = CellPoint(kName, 2);
    panel.DoubleClick(managed.x, managed.y);   // release
    ASSERT_TRUE(paneltest::WaitUntil([] { return ManagedList().empty(); }, 5000, 50));
    ASSERT_NE(testsupport::TreeState(StartupFolder() + L"\\" + kManagedFile), "absent");
    Settle();
    Sleep(300);
    Settle();

    const int released = InventoryRowWhere(IsStartupFile(kManagedFile), 0);
    const int shown = InventoryRowWhere(IsStartupFile(kShownFile), 0);
    ASSERT_GT(released, 3);
    ASSERT_GT(shown, 3);
    const std::vector<bool> ink = VendorInk(released);
    const std::vector<bool> reference = VendorInk(shown);
    paneltest::KeepScreenshot(panel.Window(), L"main-vendor-after-release");
    ASSERT_GT(Count(reference), 0u) << "the row that showed the vendor from the start shows none";
    EXPECT_EQ(Count(ink), Count(reference)) << "the released file's row shows another vendor text";
    EXPECT_TRUE(ink == reference) << "the released file's row shows another vendor text";
}

}  // namespace
}  // namespace gridtest
