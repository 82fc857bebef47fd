// The About box in the real panel: opened by the "About" link, centred over
// the main window and modal; Esc closes it, and the installer's close request
// still ends the panel while it is open.
#include <gtest/gtest.h>

#include "PanelHarness.h"
#include "TestSupport.h"
#include "Unique.h"

using namespace paneltest;

namespace {

const COLORREF kSkyBlue = 0xF0CAA6;

// The panel process's About box, when it is shown.
HWND ShownAboutBox(DWORD processId)
{
    for (HWND hwnd = FindWindowExW(nullptr, nullptr, L"TAboutForm", nullptr); hwnd;
         hwnd = FindWindowExW(nullptr, hwnd, L"TAboutForm", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == processId && IsWindowVisible(hwnd)) return hwnd;
    }
    return nullptr;
}

class AboutLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeletePanelSettings();
        ASSERT_TRUE(panel.Start());
        ASSERT_TRUE(panel.WaitForWindow());
        panel.Activate();
        // The last test can leave the cursor over the link, which then shows
        // its hover colour instead of sky blue.
        panel.MoveTo(10, 10);
    }
    void TearDown() override
    {
        if (panel.Running()) {
            panel.Close();
            panel.WaitForExit(10000);
        }
        DeletePanelSettings();
    }

    // The "About" link is the underlined sky-blue text at the bottom right,
    // over the logo's lower edge: its underline is the longest sky-blue run
    // of pixels there (the logo has that colour too, but in short runs).
    bool FindLink(POINT& at) const
    {
        RECT client = panel.ClientRect();
        RECT band{client.right / 2, client.bottom - 20, client.right, client.bottom};
        Panel::Snapshot shot = panel.Capture(band);
        int best = 0;
        for (int y = band.top; y < band.bottom; ++y) {
            for (int x = band.left, run = 0; x < band.right; ++x) {
                run = shot.At(x, y) == kSkyBlue ? run + 1 : 0;
                if (run > best) {
                    best = run;
                    at = POINT{x - run / 2, y - 3};   // the middle of the word above it
                }
            }
        }
        return best >= 12;
    }

    HWND OpenAboutBox()
    {
        // The first paint can come before the links are drawn on a busy machine.
        POINT link{};
        if (!WaitUntil([&] { return FindLink(link); }, 5000, 100)) {
            ADD_FAILURE() << "no About link on the screen";
            return nullptr;
        }
        panel.Click(link.x, link.y);
        HWND about = nullptr;
        WaitUntil([&] { return (about = ShownAboutBox(panel.ProcessId())) != nullptr; }, 5000);
        return about;
    }

    Panel panel;
};

using ExitFn = int(WINAPI*)();

}  // namespace

TEST_F(AboutLink, OpensTheBoxModallyCentredOverThePanelAndEscClosesIt)
{
    HWND about = OpenAboutBox();
    ASSERT_NE(about, nullptr);
    WaitUntil([&] {   // painted: the picture's blue corner
        const COLORREF corner = CaptureClient(about).At(5, 5);
        return GetBValue(corner) > GetRValue(corner);
    }, 3000);
    KeepScreenshot(about, L"about-box");
    RECT main{}, box{};
    GetWindowRect(panel.Window(), &main);
    GetWindowRect(about, &box);
    EXPECT_EQ(box.right - box.left, 400);
    EXPECT_EQ(box.bottom - box.top, 300);
    EXPECT_EQ(box.left, main.left + (main.right - main.left) / 2 - 200);
    EXPECT_EQ(box.top, main.top + (main.bottom - main.top) / 2 - 150);
    EXPECT_FALSE(IsWindowEnabled(panel.Window())) << "the box is not modal";

    WaitUntil([&] { return GetForegroundWindow() == about; }, 2000);
    panel.Key(VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(about); }, testsupport::kAfterWindowHidesMs));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(panel.Window()) != FALSE; }, testsupport::kAfterWindowHidesMs));
    EXPECT_TRUE(panel.Running());
}

TEST_F(AboutLink, TheInstallersCloseRequestEndsThePanelWhileTheBoxIsOpen)
{
    ASSERT_NE(OpenAboutBox(), nullptr);
    cl::UniqueModule plugin(LoadLibraryW((testsupport::BinDir() + L"\\lumviksetup.dll").c_str()));
    ASSERT_TRUE(plugin);
    auto exitPanel =
        reinterpret_cast<ExitFn>(reinterpret_cast<void*>(GetProcAddress(plugin.get(), "ZelvanLumvikExit")));
    ASSERT_NE(exitPanel, nullptr);
    EXPECT_EQ(exitPanel(), 0);
    EXPECT_EQ(panel.WaitForExit(10000), 0u);
    long long width = 0;
    EXPECT_TRUE(GetPanelSettingNumber(L"Width", &width));
    EXPECT_EQ(width, 900);
}
