// The main window's layout as the real TForm1 makes it in this process (the
// grid's columns, the editor's day boxes) and what the screen shows of it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "Gdi.h"
#include "PanelHarness.h"
#include "TForm1.h"
#include "TestSupport.h"

namespace {

constexpr COLORREF kHeaderColour = 0xCEAAA1;
// A check box's square and the gap before its caption.
constexpr int kBoxAndGap = 13 + 4;

RECT PlaceOf(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void Pump(DWORD ms) { testsupport::PumpUntil([] { return false; }, ms); }

class MainWindowLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        paneltest::DeletePanelSettings();   // the built-in column widths
        form = std::make_unique<TForm1>();
        form->ShowMainWindow();
        Pump(200);
    }
    void TearDown() override
    {
        form.reset();
        paneltest::DeletePanelSettings();
    }
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowLayout, TheTargetColumnEndsAtTheGridsRightEdgeAtEveryWidth)
{
    const wl::Grid& grid = form->StringGrid1;
    for (int width : {900, 1180}) {
        form->SetBounds(0, 0, width, form->Height());
        Pump(100);
        RECT client{};
        GetClientRect(grid.Handle(), &client);
        int right = 0;
        for (int c = 0; c < grid.ColCount(); ++c) right += grid.ColWidth(c) + (c < 9 ? grid.GridLineWidth() : 0);
        EXPECT_EQ(right, client.right) << "window width " << width;
        // The header's colour runs to the grid's last pixel: no white strip.
        POINT last{client.right - 1, 5};
        ClientToScreen(grid.Handle(), &last);
        wl::WindowDC screen(nullptr);
        EXPECT_EQ(GetPixel(screen.get(), last.x, last.y), kHeaderColour) << "window width " << width;
    }
}

TEST_F(MainWindowLayout, EveryDayCaptionShowsWholeAndClearOfTheNextColumn)
{
    const RECT flags = PlaceOf(form->CheckBoxCheckForRunningInstances->Handle());
    std::array<RECT, 7> places{};
    wl::WindowDC screen(nullptr);
    for (size_t d = 0; d < 7; ++d) {
        const wl::CheckBox& box = *form->m_cDayBoxes[d];
        places[d] = PlaceOf(box.Handle());
        const std::wstring caption = box.Caption();
        wl::SelectGuard font(screen.get(), reinterpret_cast<HFONT>(SendMessageW(box.Handle(), WM_GETFONT, 0, 0)));
        RECT text{};
        DrawTextW(screen.get(), caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        // Drawn text can run a pixel past its measure: a little room to spare.
        EXPECT_GE(places[d].right - places[d].left - kBoxAndGap, text.right + 2) << testing::PrintToString(caption);
        EXPECT_LE(places[d].right, flags.left) << testing::PrintToString(caption);
    }
    // Monday to Thursday on the left, Friday to Sunday beside them.
    for (size_t left = 0; left < 4; ++left)
        for (size_t right = 4; right < 7; ++right) EXPECT_LE(places[left].right, places[right].left);
}

}  // namespace
