// The About box and the pop-up as a user meets them: real windows under
// Xvfb, keys and clicks through SendInput, what they show read from the
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "CenterFormOver.h"
#include "ScreenPixels.h"
#include "TAboutForm.h"
#include "TInfoForm1.h"
#include "TestSupport.h"

using panelparts::CaptureClient;
using panelparts::ScreenPixels;

namespace {

// Polls the condition every 20 ms and returns false once the deadline passes. Several callers
// ignore the result and let the expectations that follow report the failure instead.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 5000)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
    return true;
}

void Press(WORD vk) { testsupport::KeyPress(vk); }

// MouseClick is given a screen point, so the client-area point is converted first. A click at
// (200, 220) therefore lands at that spot inside the box wherever the box is placed.
void ClickAt(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    testsupport::MouseClick(p);
}

// The About box with a record of the keys it has seen come up.
class ProbeAbout : public TAboutForm {
public:
    using TAboutForm::TAboutForm;
    // Scans every key-up recorded so far. It takes the lock because the driver thread asks while
    // the box's own thread records in PreTranslateMessage.
    bool SawKeyUp(WPARAM vk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (WPARAM k : keyUps_) {
            if (k == vk) return true;
        }
        return false;
    }

protected:
    // Records both plain and system key-ups before the base class sees the message, then hands the
    // message on unchanged. The box behaves exactly as a plain TAboutForm would.
    bool PreTranslateMessage(MSG& msg) override
    {
        if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
            std::lock_guard<std::mutex> lock(mutex_);
            keyUps_.push_back(msg.wParam);
        }
        return TAboutForm::PreTranslateMessage(msg);
    }

private:
    // Guards keyUps_, which is written on the box's thread and read on the driver thread.
    std::mutex mutex_;
    // Only grows. Nothing is removed while the box exists, so a key seen once stays seen.
    std::vector<WPARAM> keyUps_;
};

// Each test gets a fresh box. version is declared before about, so it already exists when about is
// built from it.
class AboutBoxTest : public ::testing::Test {
protected:
    // Shows the box modally while user runs on another thread; closes the
    // box itself if user left it open, so that a failure cannot hang.
    void ShowWhile(const std::function<void(HWND)>& user)
    {
        // The handle is taken before the driver starts, so the thread never touches the form
        // object just to find its window.
        HWND hwnd = about.Handle();
        std::atomic<bool> done{false};
        std::thread driver([&] {
            // The user code runs only once the box is both visible and in the foreground, so its
            // keys reach the box. If that never happens within the default 5 s, the user code is
            // skipped.
            if (WaitFor([&] { return IsWindowVisible(hwnd) && GetForegroundWindow() == hwnd; })) user(hwnd);
            done = true;
            // If the box is still visible after the user code, leftOpen is recorded and WM_CLOSE
            // is posted. ShowModal then returns and the join below cannot hang.
            if (!WaitFor([&] { return !IsWindowVisible(hwnd); }, testsupport::kAfterWindowHidesMs)) {
                leftOpen = true;
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            }
        });
        // ShowModal blocks this thread in the box's modal loop until the box closes. Only after
        // that is the driver joined, so every value it wrote is settled when the test reads it.
        about.ShowModal();
        driver.join();
    }

    VersionParts version{2, 1, 5, 123};
    ProbeAbout about{nullptr, version};
    // Written only by the driver thread, and read only after the join.
    bool leftOpen = false;
};

}  // namespace

TEST_F(AboutBoxTest, ShowsVersionAndBuildOverItsPictureAndOnlyEscCloses)
{
    bool openAfterAltF4 = false;
    std::wstring versionShown, buildShown;
    int whitePixels = 0;
    COLORREF corner = 0;
    ShowWhile([&](HWND hwnd) {
        versionShown = about.m_cLabelVersion.Caption();
        buildShown = about.m_cLabelBuild.Caption();
        // Waits until the corner is no longer black, which is taken to mean the box has painted.
        // The result is ignored; the colour checks below report the failure instead.
        WaitFor([&] { return CaptureClient(hwnd).At(5, 5) != RGB(0, 0, 0); });
        ScreenPixels shot = CaptureClient(hwnd);
        corner = shot.At(5, 5);
        RECT label = about.m_cLabelVersion.Bounds();
        // Counts white pixels only inside the version label's bounds. Text drawn elsewhere would
        // not count.
        for (int y = label.top; y < label.bottom; ++y) {
            for (int x = label.left; x < label.right; ++x) whitePixels += shot.At(x, y) == RGB(255, 255, 255);
        }

        // Alt+F4 is sent with Alt held. The 'B' marker below tells when it has been handled,
        // without a fixed sleep.
        testsupport::KeyPress(VK_F4, {VK_MENU});
        Press('B');   // a marker: once it is seen, Alt+F4 has been handled
        WaitFor([&] { return about.SawKeyUp('B'); });
        openAfterAltF4 = IsWindowVisible(hwnd) != FALSE;
        Press(VK_ESCAPE);
    });
    // The parts {2, 1, 5, 123} show as "2.1.05", so the third part is padded to two digits. The
    // fourth part goes to the build label.
    EXPECT_EQ(versionShown, L"Version 2.1.05");
    EXPECT_EQ(buildShown, L"(Build 123)");
    EXPECT_GT(whitePixels, 10) << "no version text on the screen";
    // A corner with more blue than red means the picture is painted; a plain black or grey corner
    // would fail.
    EXPECT_GT(GetBValue(corner), GetRValue(corner)) << "the picture is not drawn";
    EXPECT_TRUE(openAfterAltF4);
    EXPECT_FALSE(leftOpen) << "Esc did not close the box";
}

TEST_F(AboutBoxTest, AClickOnThePictureOrALabelClosesAndTextsAreMadeAnewEachShowing)
{
    // (200, 220) lies inside the 400×300 client area.
    ShowWhile([&](HWND hwnd) { ClickAt(hwnd, 200, 220); });
    EXPECT_FALSE(leftOpen) << "a click on the picture did not close the box";

    // The box already exists; only the value it was built from changes. The captions checked below
    // must therefore come from this second showing.
    version = VersionParts{};   // the panel's version is unknown
    ShowWhile([&](HWND hwnd) {
        RECT label = about.m_cLabelVersion.Bounds();
        ClickAt(hwnd, label.left + 3, label.top + 3);
    });
    EXPECT_FALSE(leftOpen) << "a click on a label did not close the box";
    // Read after the box has closed. These are the captions the second showing produced.
    EXPECT_EQ(about.m_cLabelVersion.Caption(), L"Version 0.0.00");
    EXPECT_EQ(about.m_cLabelBuild.Caption(), L"(Build 0)");
}

TEST_F(AboutBoxTest, TheLinkShowsTheAddressItOpensWholeWhereAClickOpensIt)
{
    EXPECT_EQ(about.m_cWeblink.Caption(), std::wstring(TAboutForm::kWebAddress));
    // A COLORREF is stored as 0x00BBGGRR, so this must equal the drawn link colour exactly, not
    // merely look like it.
    const COLORREF skyBlue = 0xF0CAA6;
    RECT link{};
    // The start values mean any sky-blue pixel replaces them. inkRight still being -1 afterwards
    // means nothing was found.
    int inkLeft = INT_MAX, inkRight = -1;
    ShowWhile([&](HWND hwnd) {
        WaitFor([&] { return CaptureClient(hwnd).At(5, 5) != RGB(0, 0, 0); });
        ScreenPixels shot = CaptureClient(hwnd);
        link = about.m_cWeblink.Bounds();
        // The underline may lie on the row below the box.
        for (int y = link.top; y <= link.bottom && y < shot.Height(); ++y) {
            // Scans the full width, not just the link's box. Ink spilling outside the box would
            // therefore show up in the bounds checks.
            for (int x = 0; x < shot.Width(); ++x) {
                if (shot.At(x, y) != skyBlue) continue;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
        Press(VK_ESCAPE);
    });
    ASSERT_GE(inkRight, 0) << "no link on the screen";
    // Every drawn letter lies in the link's box (a click there opens the
    // address instead of closing the box), right-aligned where it was.
    EXPECT_GE(inkLeft, link.left);
    EXPECT_LT(inkRight, link.right);
    // With a 400-pixel client area, the link's box ends 6 pixels short of the right edge.
    EXPECT_EQ(link.right, 394);
    EXPECT_EQ(link.top, 280);
}

TEST_F(AboutBoxTest, IsABorderlessBoxWithAShadowOnAClassOfItsOwn)
{
    wchar_t name[64] = {};
    GetClassNameW(about.Handle(), name, 64);
    EXPECT_STREQ(name, L"TAboutForm");
    // Compared for equality, so the class must carry the drop shadow and no other class style
    // bits.
    EXPECT_EQ(GetClassLongW(about.Handle(), GCL_STYLE), static_cast<DWORD>(CS_DROPSHADOW));
    EXPECT_EQ(about.ClientWidth(), 400);
    EXPECT_EQ(about.ClientHeight(), 300);
    // The window width equals the client width, which shows the box has no frame.
    EXPECT_EQ(about.Width(), 400);

    TInfoForm1 info(nullptr);
    // The pop-up's class must not have the shadow bit, so the About box's style stays on its own
    // class.
    EXPECT_EQ(GetClassLongW(info.Handle(), GCL_STYLE) & CS_DROPSHADOW, 0u);
}

// Each half is taken separately with truncating division. First case: left = 200 + 900/2 − 400/2 =
// 450. Last case: left = 10 + (−5)/2 − 3/2 = 10 − 2 − 1 = 7. Halving the difference instead, (−5 −
// 3)/2 = −4, would give 6.
TEST(CenterOver, HalvesRoundTowardsZero)
{
    struct Case {
        int formWidth, formHeight, top, left, height, width;
        int expectedLeft, expectedTop;
    };
    for (const Case& c : {Case{400, 300, 100, 200, 700, 900, 450, 300}, Case{401, 301, 0, 0, 101, 101, -150, -100},
                          Case{400, 300, -50, -30, 0, 0, -230, -200}, Case{3, 3, 10, 10, -5, -5, 7, 7}}) {
        CenteredPlace place = CenteredOver(c.formWidth, c.formHeight, c.top, c.left, c.height, c.width);
        EXPECT_EQ(place.left, c.expectedLeft);
        EXPECT_EQ(place.top, c.expectedTop);
    }
    VersionParts version;
    TAboutForm about(nullptr, version);
    // Uses the first case's numbers, so the form itself must land at (450, 300) with its width
    // unchanged.
    CenterFormOver(about, 100, 200, 700, 900);
    EXPECT_EQ(about.Left(), 450);
    EXPECT_EQ(about.Top(), 300);
    EXPECT_EQ(about.Width(), 400);
}

TEST(InfoPopup, DrawsItsFrameTextAndBar)
{
    TInfoForm1 info(nullptr);
    // Moves the pop-up to (300, 300) but keeps its own size.
    info.SetBounds(300, 300, info.Width(), info.Height());
    // Shown without activation, so it takes no focus.
    ShowWindow(info.Handle(), SW_SHOWNOACTIVATE);
    const COLORREF background = 0xF7E0CD;
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Done once the grey frame corner and the bar's border both read back. Only then has the whole
    // pop-up painted.
    auto shown = [&](const ScreenPixels& s) { return s.At(0, 0) == 0x808080 && s.At(15, 45) == shadow; };
    panelparts::PumpUntil([&] { return shown(CaptureClient(info.Handle())); });
    ScreenPixels shot = CaptureClient(info.Handle());
    EXPECT_EQ(shot.Width(), 230);
    EXPECT_EQ(shot.Height(), 85);
    EXPECT_EQ(shot.At(0, 0), 0x808080u);
    // The opposite corner is grey too, so the frame goes round the whole 230×85 client area.
    EXPECT_EQ(shot.At(229, 84), 0x808080u);
    EXPECT_EQ(shot.At(5, 5), background);
    EXPECT_EQ(shot.At(15, 45), shadow);   // the bar's sunken border
    EXPECT_EQ(shot.At(20, 50), GetSysColor(COLOR_BTNFACE));   // nothing done yet
    int textPixels = 0;
    // Counts pixels that differ from the background in the band where the text is expected.
    for (int y = 16; y < 33; ++y) {
        for (int x = 15; x < 215; ++x) textPixels += shot.At(x, y) != background;
    }
    EXPECT_GT(textPixels, 20) << "no \"Detecting...\" on the screen";
    // The bar's fill colour and its "$p%" template, as the pop-up sets them.
    EXPECT_EQ(info.MurxExtProgressBar1().BarForeColor(), 0xDFA271u);
    EXPECT_EQ(info.MurxExtProgressBar1().Text(), "$p%");
}
