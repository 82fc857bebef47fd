// The colour button under real mouse input: its face in the normal, hover and
// pressed states, and a hover that ends while the button is hidden.
#include <gtest/gtest.h>

#include "ControlTestWindow.h"
#include "TColorButtonNF.h"

using namespace editortest;

namespace {

constexpr COLORREF kFace = RGB(0x5A, 0x8A, 0xC5);    // 12946010
constexpr COLORREF kHover = RGB(0x90, 0xC4, 0x7B);   // 8111248
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct ColorButtonFixture : testing::Test {
    HostWindow& host = SharedHost(RGB(0x24, 0x26, 0x79));
    TColorButtonNF button{host.Handle(), L"OK", 20, 20, 66, 25};
    int clicks = 0;

    void SetUp() override
    {
        button.SetBackColor(kFace);
        button.SetForeColor(kWhite);
        button.SetHoverColor(kHover);
        button.OnClick = [this](TColorButtonNF&) { ++clicks; };
        MoveMouseTo(host.Handle(), 300, 140);
        Pump(50);
    }
    // A point of the face clear of the caption and of the frame.
    COLORREF Face() { return ScreenPixel(button.Handle(), 5, 5); }
    // The screen follows the window's drawing a little later under Wine.
    bool FaceBecomes(COLORREF color) { return PumpUntil([&] { return Face() == color; }); }
    bool PixelBecomes(int x, int y, COLORREF color)
    {
        return PumpUntil([&] { return ScreenPixel(button.Handle(), x, y) == color; });
    }
};

TEST_F(ColorButtonFixture, NormalHoverAndLeave)
{
    EXPECT_TRUE(FaceBecomes(kFace));
    EXPECT_TRUE(PumpUntil([&] { return ScreenShows(button.Handle(), {10, 4, 56, 21}, kWhite); }));   // the caption
    MoveMouseTo(button.Handle(), 30, 12);
    ASSERT_TRUE(FaceBecomes(kHover));
    MoveMouseTo(host.Handle(), 300, 140);
    ASSERT_TRUE(FaceBecomes(kFace));
    EXPECT_EQ(button.BackColor(), kFace);
}

TEST_F(ColorButtonFixture, PressedDrawsAShadowFrameAndShiftsTheFace)
{
    MoveMouseTo(button.Handle(), 30, 12);
    MouseDown();
    ASSERT_TRUE(PixelBecomes(0, 0, GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_TRUE(PixelBecomes(1, 1, GetSysColor(COLOR_BTNFACE)));   // the gap of the shift
    EXPECT_TRUE(PixelBecomes(2, 2, kHover));
    EXPECT_EQ(clicks, 0);
    MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(button.Handle(), 0, 0) != GetSysColor(COLOR_BTNSHADOW); }));
}

TEST_F(ColorButtonFixture, HoverEndedWhileHiddenShowsTheNormalColourAgain)
{
    // As when OK closes its dialog under the mouse: no mouse-leave follows.
    MoveMouseTo(button.Handle(), 30, 12);
    ASSERT_TRUE(FaceBecomes(kHover));
    ShowWindow(host.Handle(), SW_HIDE);
    // Windows sends no mouse-leave to a window hidden under the pointer; Wine
    // does. Cancelling the leave tracking stands for the Windows case.
    TRACKMOUSEEVENT cancel = {sizeof(cancel), TME_CANCEL | TME_LEAVE, button.Handle(), 0};
    TrackMouseEvent(&cancel);
    Pump(50);
    SetCursorPos(5, 5);
    Pump(50);
    ShowWindow(host.Handle(), SW_SHOW);
    ASSERT_TRUE(FaceBecomes(kFace));
    EXPECT_EQ(button.BackColor(), kFace);
    // And the hover still works afterwards.
    MoveMouseTo(button.Handle(), 30, 12);
    ASSERT_TRUE(FaceBecomes(kHover));
}

TEST_F(ColorButtonFixture, DisabledUnderThePointerDropsTheHover)
{
    MoveMouseTo(button.Handle(), 30, 12);
    ASSERT_TRUE(FaceBecomes(kHover));
    EnableWindow(button.Handle(), FALSE);
    ASSERT_TRUE(FaceBecomes(kFace));
    EXPECT_TRUE(PumpUntil([&] { return ScreenShows(button.Handle(), {10, 4, 56, 21}, GetSysColor(COLOR_BTNSHADOW)); }));   // embossed
    EnableWindow(button.Handle(), TRUE);
    EXPECT_TRUE(FaceBecomes(kFace));
}

TEST_F(ColorButtonFixture, ColourSetWhileHoveredShowsAfterTheLeave)
{
    MoveMouseTo(button.Handle(), 30, 12);
    ASSERT_TRUE(FaceBecomes(kHover));
    button.SetBackColor(RGB(200, 0, 0));
    MoveMouseTo(host.Handle(), 300, 140);
    ASSERT_TRUE(FaceBecomes(RGB(200, 0, 0)));
}

}  // namespace
