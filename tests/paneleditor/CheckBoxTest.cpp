// Our check box, driven by real mouse and keyboard input: change events, a
// handler that undoes a check, and the caption drawn over the parent.
#include <gtest/gtest.h>

#include <vector>

#include "CheckBox.h"
#include "ControlTestWindow.h"

using namespace editortest;

namespace {

constexpr COLORREF kDark = RGB(0x24, 0x26, 0x79);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(0x80, 0x80, 0x80);

struct CheckBoxFixture : testing::Test {
    HostWindow& host = SharedHost(kDark);
    wl::CheckBox box{host.Handle(), L"Check For Running Instances", 10, 10, 200, 17};
    std::vector<bool> changes;   // the state seen by each change event

    void SetUp() override
    {
        box.SetCaptionColor(kWhite);
        box.OnChange = [this](wl::CheckBox& sender) { changes.push_back(sender.Checked()); };
        Pump(50);
    }
};

TEST_F(CheckBoxFixture, ClickAndSpaceToggleAndRaiseOneChangeEach)
{
    ClickAt(box.Handle(), 5, 8);
    ASSERT_TRUE(PumpUntil([&] { return changes.size() == 1; }));
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(GetFocus(), box.Handle());
    PressKey(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return changes.size() == 2; }));
    EXPECT_FALSE(box.Checked());
    // A click on the caption counts; a press that leaves the box before the
    // release does not.
    ClickAt(box.Handle(), 120, 8);
    ASSERT_TRUE(PumpUntil([&] { return changes.size() == 3; }));
    MoveMouseTo(box.Handle(), 5, 8);
    MouseDown();
    MoveMouseTo(host.Handle(), 300, 140);
    MouseUp();
    Pump(50);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(CheckBoxFixture, ProgramChangesRaiseTheEventAndTheSameStateRaisesNothing)
{
    box.SetChecked(false);
    EXPECT_TRUE(changes.empty());
    box.SetChecked(true);
    box.SetChecked(true);
    box.SetChecked(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(CheckBoxFixture, HandlerThatUndoesACheckLeavesItUnchecked)
{
    // The editor's rule: a box with a grey caption refuses to be checked.
    box.SetCaptionColor(kGrey);
    box.OnChange = [this](wl::CheckBox& sender) {
        changes.push_back(sender.Checked());
        if (sender.Checked() && sender.CaptionColor() == kGrey) sender.SetChecked(false);
    };
    ClickAt(box.Handle(), 5, 8);
    ASSERT_TRUE(PumpUntil([&] { return changes.size() == 2; }));
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(CheckBoxFixture, CaptionInItsColourOverTheParentsBackground)
{
    MoveMouseTo(host.Handle(), 300, 140);
    SetFocus(host.Handle());
    Pump(50);
    const RECT caption = {20, 0, 190, 17};
    // The screen follows the window's drawing a little later under Wine.
    auto shows = [&](const RECT& area, COLORREF color) {
        return PumpUntil([&] { return ScreenShows(box.Handle(), area, color); });
    };
    auto lacks = [&](const RECT& area, COLORREF color) {
        return PumpUntil([&] { return !ScreenShows(box.Handle(), area, color); });
    };
    EXPECT_TRUE(shows(caption, kWhite));
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(box.Handle(), 195, 1) == kDark; }));
    box.SetCaptionColor(kGrey);
    EXPECT_TRUE(shows(caption, kGrey));
    EXPECT_TRUE(lacks(caption, kWhite));
    // The check mark is drawn only when checked.
    const RECT mark = {3, 5, 11, 13};
    EXPECT_TRUE(lacks(mark, RGB(0, 0, 0)));
    box.SetChecked(true);
    EXPECT_TRUE(shows(mark, RGB(0, 0, 0)));
}

}  // namespace
