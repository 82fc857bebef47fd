// The grid's rows and texts, the first selection and the skip over the
// section rows, read from a main window made in this process against the
// real service (the window, its lists and its grid are the panel's own).
#include <gtest/gtest.h>

#include <memory>

#include "CEventQueue.h"
#include "GridPanelFixture.h"
#include "ServiceHarness.h"
#include "TForm1.h"
#include "TestSupport.h"

namespace gridtest {
namespace {

// Runs the window's messages (its timer fires the deferred calls) until done.
using testsupport::PumpUntil;

class GridContentTest : public GridPanelTest {
protected:
    void OpenForm()
    {
        form = std::make_unique<TForm1>();
        form->ShowMainWindow();
        PumpUntil([] { return false; }, 200);   // the first timer ticks: the selection skip
    }
    void TearDown() override
    {
        form.reset();
        GridPanelTest::TearDown();
    }
    const std::wstring& Cell(int col, int row) const { return form->StringGrid1.Cell(col, row); }
    void Key(WPARAM key)
    {
        SendMessageW(form->StringGrid1.Handle(), WM_KEYDOWN, key, 0);
        PumpUntil([] { return false; }, 250);
    }
    int InventoryRowOf(wchar_t letter) const
    {
        for (int r = form->m_nUnmanagedSectionRow + 1; r < form->StringGrid1.RowCount(); ++r)
            if (Cell(2, r) == ValueName(letter)) return r;
        return -1;
    }
    std::unique_ptr<TForm1> form;
};

TEST_F(GridContentTest, ThreeManagedEntriesAboveTheInventory)
{
    Prepare(L"ABCDE", 3);
    {
        AutoRunData data(false);
        data.LoadManagedList();
        const Entry b = Managed(ValueName(L'B'));
        data.SetEntryOptions(b.Index, b.Location, b.Key, 0, 2500, -1, 0, -5, b.LaunchOptions | LAUNCH_INACTIVE);
    }
    OpenForm();
    const int inventory = static_cast<int>(InventoryList().size());
    EXPECT_EQ(form->StringGrid1.RowCount(), 3 + 3 + inventory);
    EXPECT_EQ(form->m_nManagedSectionRow, 1);
    EXPECT_EQ(form->m_nUnmanagedSectionRow, 5);
    EXPECT_EQ(Cell(0, 1), L"Managed Startup Items (Zelvan Lumvik)");
    EXPECT_EQ(Cell(0, 5), L"Unmanaged Startup Items (Windows)");
    const struct { int row; const wchar_t* texts[10]; } rows[] = {
        {2, {L"1", L"", L"LumvikGridA", L"Registry", L" ", L"3", L" - ", L" - ", L"", nullptr}},
        {3, {L"2", L"", L"LumvikGridB", L"Registry", L" ", L"2", L" - ", L"-5", L"", nullptr}},
        {4, {L"3", L"", L"LumvikGridC", L"Registry", L" ", L"3", L" - ", L" - ", L"", nullptr}},
    };
    for (const auto& r : rows) {
        for (int c = 0; c < 9; ++c) EXPECT_EQ(Cell(c, r.row), r.texts[c]) << "row " << r.row << " col " << c;
        EXPECT_EQ(Cell(9, r.row), ValueData(Cell(2, r.row).back()));
    }
    const int rowD = InventoryRowOf(L'D');
    ASSERT_GT(rowD, 5);
    const wchar_t* const unmanagedTexts[] = {L"-", L"", L"LumvikGridD", L"Registry", L" ", L"", L"", L""};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(c, rowD), unmanagedTexts[c]) << c;

    // The first fill selects the first managed entry.
    EXPECT_EQ(form->StringGrid1.Row(), 2);
    EXPECT_EQ(form->m_nSelectedIndex, 0);
    EXPECT_EQ(form->LabelSelection.Caption(), L"LumvikGridA");

    // The section rows are skipped, up and down, by keyboard.
    Key(VK_UP);
    EXPECT_TRUE(PumpUntil([&] { return form->StringGrid1.Row() == 2; }));
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_TRUE(PumpUntil([&] { return form->StringGrid1.Row() == 6; }));
    EXPECT_EQ(form->m_nSelectedIndex, -1);
    EXPECT_EQ(form->LabelSelection.Caption(), L"---");
    Key(VK_UP);
    EXPECT_TRUE(PumpUntil([&] { return form->StringGrid1.Row() == 4; }));
    EXPECT_EQ(form->m_nSelectedIndex, 2);
}

TEST_F(GridContentTest, NoManagedEntriesShowNoItemsAndSelectBelowTheTitle)
{
    Prepare(L"DE", 0);
    OpenForm();
    EXPECT_EQ(Cell(2, 2), L"<no items>");
    EXPECT_EQ(Cell(0, 2), L"");
    EXPECT_EQ(form->m_nUnmanagedSectionRow, 3);
    EXPECT_TRUE(PumpUntil([&] { return form->StringGrid1.Row() == 4; }));
    EXPECT_EQ(form->m_nSelectedIndex, -1);
    // The scroll bar reaches the last row.
    EXPECT_EQ(form->m_cScrollBarVertical.Max(), form->StringGrid1.RowCount() - 1);
}

TEST_F(GridContentTest, WithoutTheServiceBothSectionsShowNoItems)
{
    ASSERT_TRUE(testsupport::StopLumvikService());
    OpenForm();
    EXPECT_EQ(form->StringGrid1.RowCount(), 5);
    EXPECT_EQ(Cell(2, 2), L"<no items>");
    EXPECT_EQ(Cell(2, 4), L"<no items>");
    EXPECT_EQ(form->m_cScrollBarVertical.Max(), 4);
    form.reset();
    ASSERT_TRUE(testsupport::StartLumvikService());
}

}  // namespace
}  // namespace gridtest
