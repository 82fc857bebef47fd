// Forms, labels drawn by their form, control wrappers, timers and pictures,
// on windows of the test's own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Control.h"
#include "Form.h"
#include "Picture.h"
#include "TestInput.h"
#include "Timer.h"

namespace {

// A form of the given client size that counts its OnClose and OnPaint calls and paints its whole
// client area in fill, so pixel reads can tell its painting apart from a label's.
class TestForm : public wl::Form {
public:
    explicit TestForm(HWND owner = nullptr, int clientWidth = 300, int clientHeight = 200)
    {
        // WS_CLIPCHILDREN keeps the form's fill off its child controls.
        CreateForm(L"LumvikFormTest", L"form", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, clientWidth, clientHeight,
                   owner);
    }
    int closes = 0;
    int paints = 0;
    COLORREF fill = RGB(10, 20, 30);

protected:
    void OnClose() override { ++closes; }
    void OnPaint(HDC dc, const RECT& client) override
    {
        ++paints;
        wl::FillSolid(dc, client, fill);
    }
};

// Dispatches every queued message without waiting, for tests that must let timers fire between
// sleeps.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Packs client coordinates the way mouse messages carry them in lParam.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

}  // namespace

// Closing a form that is not the application's main one runs OnClose once and only hides the form;
// its handle stays valid.
TEST(Form, ClientSizeIsTheDesignedOneAndCloseHidesAFormThatIsNotTheMain)
{
    TestForm form;
    EXPECT_EQ(form.ClientWidth(), 300);
    EXPECT_EQ(form.ClientHeight(), 200);
    form.Show();
    EXPECT_TRUE(form.Visible());
    form.Close();
    EXPECT_EQ(form.closes, 1);
    EXPECT_FALSE(form.Visible());
    EXPECT_NE(form.Handle(), nullptr);
}

TEST(Form, ShowModalDisablesTheOwnerUntilItEnds)
{
    TestForm owner;
    owner.Show();
    TestForm dialog(owner.Handle());
    // ShowModal does not return until EndModal is called, so the checks made inside the modal loop
    // run from a timer on the dialog after 30 ms.
    wl::Timer timer(dialog, 30);
    bool ownerDisabledInside = false;
    bool activeInside = false;
    timer.OnTimer = [&] {
        ownerDisabledInside = !IsWindowEnabled(owner.Handle());
        activeInside = wl::Form::ActiveModal() == &dialog;
        dialog.EndModal(wl::Form::mrOk);
    };
    EXPECT_EQ(dialog.ShowModal(), wl::Form::mrOk);
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(activeInside);
    // After the loop the owner is enabled again, the dialog is hidden and no modal form remains
    // registered.
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(wl::Form::ActiveModal(), nullptr);
}

TEST(Form, ClosingAModalFormEndsItWithCancel)
{
    TestForm owner;
    TestForm dialog(owner.Handle());
    wl::Timer timer(dialog, 30);
    // A posted WM_CLOSE goes through OnClose once and ends the modal loop with mrCancel.
    timer.OnTimer = [&] { PostMessageW(dialog.Handle(), WM_CLOSE, 0, 0); };
    EXPECT_EQ(dialog.ShowModal(), wl::Form::mrCancel);
    EXPECT_EQ(dialog.closes, 1);
}

TEST(Form, QuitDuringAModalLoopReachesTheOuterLoop)
{
    TestForm owner;
    TestForm dialog(owner.Handle());
    wl::Timer timer(dialog, 30);
    // The modal loop takes the WM_QUIT and returns mrCancel, yet the outer queue still holds a
    // quit with exit code 7, as the peek below shows.
    timer.OnTimer = [&] { PostQuitMessage(7); };
    EXPECT_EQ(dialog.ShowModal(), wl::Form::mrCancel);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

// A window of another class on the forms' thread that keeps data of its own
// behind GWLP_USERDATA, as windows of the shell and of common controls do.
int g_foreignKeys = 0;
// Counts the key-down messages that reach the foreign window's own procedure.
LRESULT CALLBACK ForeignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN) ++g_foreignKeys;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Form, AForeignWindowKeepingItsOwnPointerIsNotTakenForOurs)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ForeignProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumvikForeignTest";
    RegisterClassExW(&wc);
    HWND foreign = CreateWindowExW(0, wc.lpszClassName, L"foreign", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                   nullptr, wc.hInstance, nullptr);
    ASSERT_NE(foreign, nullptr);
    struct ForeignData {
        int32_t first = 1;
        int32_t second = 2;
    } data;
    // A pointer to data that is not a form, stored in GWLP_USERDATA, must not make FromHandle take
    // the window for a form.
    SetWindowLongPtrW(foreign, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));

    EXPECT_EQ(wl::Form::FromHandle(foreign), nullptr);
    // Its keys pass the forms' message loop untouched.
    g_foreignKeys = 0;
    PostMessageW(foreign, WM_KEYDOWN, VK_TAB, 0);
    PostQuitMessage(0);
    // The key is posted before the quit, so RunApplication dispatches it first. A count of one
    // means the forms' loop passed VK_TAB to the foreign window instead of acting on it, and the
    // loop returns the quit code 0.
    EXPECT_EQ(wl::Form::RunApplication(), 0);
    EXPECT_EQ(g_foreignKeys, 1);
    DestroyWindow(foreign);

    TestForm ours;
    // For a real form, FromHandle gives back the very object.
    EXPECT_EQ(wl::Form::FromHandle(ours.Handle()), &ours);
}

// A control that goes while it has the focus hands it on: a disabled or
// hidden window keeps no focus, and the keys would reach no control.
struct FocusLossCase {
    const char* name;
    // Takes the focus away from the control through one of the wrapper's calls.
    void (*lose)(wl::Control& control);
};

// Lets gtest print a case by its name.
void PrintTo(const FocusLossCase& c, std::ostream* os) { *os << c.name; }

const FocusLossCase kFocusLossCases[] = {
    {"Disabled", [](wl::Control& c) { c.SetEnabled(false); }},
    {"Hidden", [](wl::Control& c) { c.SetVisible(false); }},
};

class FocusedControlGoing : public testing::TestWithParam<FocusLossCase> {};

// Three edits stand in a column; losing the focused middle one must move the focus to the third,
// the next in order.
TEST_P(FocusedControlGoing, HandsTheFocusToTheNextControl)
{
    TestForm form;
    wl::Edit first, second, third;
    first.Create(form.Handle(), 10, 10, 60, 21);
    second.Create(form.Handle(), 10, 40, 60, 21);
    third.Create(form.Handle(), 10, 70, 60, 21);
    form.Show();
    SetForegroundWindow(form.Handle());
    SetFocus(second.Handle());
    ASSERT_EQ(GetFocus(), second.Handle());
    GetParam().lose(second);
    EXPECT_EQ(GetFocus(), third.Handle());
    // A control without the focus goes without moving it.
    second.SetEnabled(true);
    second.SetVisible(true);
    GetParam().lose(second);
    EXPECT_EQ(GetFocus(), third.Handle());
}

INSTANTIATE_TEST_SUITE_P(Form, FocusedControlGoing, testing::ValuesIn(kFocusLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Form, TabWithNoFocusInTheActiveFormGivesItToTheFirstControl)
{
    TestForm form;
    wl::Edit first, second;
    first.Create(form.Handle(), 10, 10, 60, 21);
    second.Create(form.Handle(), 10, 40, 60, 21);
    form.Show();
    SetForegroundWindow(form.Handle());
    SetFocus(second.Handle());
    // EnableWindow on the raw handle bypasses the wrapper's hand-on, so the active form is left
    // with no focused window, as the two assertions confirm.
    EnableWindow(second.Handle(), FALSE);   // behind the wrapper's back: the focus goes to no window
    ASSERT_EQ(GetFocus(), nullptr);
    ASSERT_EQ(GetActiveWindow(), form.Handle());

    testsupport::KeyPress(VK_TAB);
    // The Tab is handled inside RunApplication, and the timer ends that loop after 300 ms by
    // posting a quit.
    wl::Timer timer(form, 300);
    timer.OnTimer = [] { PostQuitMessage(0); };
    wl::Form::RunApplication();
    EXPECT_EQ(GetFocus(), first.Handle());
}

TEST(Form, PaintsInOnePieceWithItsLabelsOnTop)
{
    TestForm form;
    // The label is given only the form and is never created as a control, yet its text shows up in
    // the form's painting.
    wl::Label label(form);
    label.SetCaption(L"Options");
    label.SetColor(RGB(255, 255, 255));
    label.SetPosition(10, 10);
    form.Show();
    // UpdateWindow sends WM_PAINT at once, so the pixels can be read without a message loop.
    UpdateWindow(form.Handle());
    EXPECT_GE(form.paints, 1);
    // The background is the form's own painting; the label's text lies over it.
    HDC dc = GetDC(form.Handle());
    // The point (250,150) lies outside the label, so it shows the form's fill.
    EXPECT_EQ(GetPixel(dc, 250, 150), RGB(10, 20, 30));
    bool text = false;
    // Any white pixel inside the label's rectangle shows that its text was drawn after the fill.
    for (int x = 10; x < 10 + label.Width(); ++x)
        for (int y = 10; y < 10 + label.Height(); ++y) text |= GetPixel(dc, x, y) == RGB(255, 255, 255);
    ReleaseDC(form.Handle(), dc);
    EXPECT_TRUE(text);
}

TEST(Label, HoverAndClickEventsFollowTheMouse)
{
    TestForm form;
    form.Show();
    wl::Label label(form);
    label.SetCaption(L"About");
    label.SetPosition(20, 30);
    std::vector<std::string> events;
    label.OnMouseEnter = [&](wl::Label& l) { events.push_back("enter " + std::to_string(l.Left())); };
    label.OnMouseLeave = [&](wl::Label&) { events.push_back("leave"); };
    label.OnClick = [&](wl::Label&) { events.push_back("click"); };
    const int x = 22, y = 32;
    // SendMessageW runs the form's handler at once; the label's events come from these form
    // messages.
    SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, At(x, y));
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, At(x, y));
    // A press outside that ends on the label is no click.
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At(200, 150));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, At(x, y));
    SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, At(200, 150));
    // Traced: moving in gives enter with Left 20, and the press and release on the label give one
    // click. The press outside followed by a release on the label adds nothing, and moving out
    // gives leave.
    EXPECT_EQ(events, (std::vector<std::string>{"enter 20", "click", "leave"}));
}

TEST(Label, SizesToItsCaptionUnlessGivenAFixedSize)
{
    TestForm form;
    wl::Label label(form);
    label.SetCaption(L"A");
    const int narrow = label.Width();
    label.SetCaption(L"A much longer caption");
    EXPECT_GT(label.Width(), narrow);
    EXPECT_GT(label.Height(), 0);
    // The fixed size replaces the size measured from the caption; DT_RIGHT is passed along with
    // it.
    label.SetFixedSize(134, 13, DT_RIGHT);
    EXPECT_EQ(label.Width(), 134);
    EXPECT_EQ(label.Height(), 13);
}

TEST(Controls, NotificationsReachTheirWrappersThroughTheForm)
{
    TestForm form;
    wl::Button button;
    button.Create(form.Handle(), L"Apply", 10, 10, 75, 23);
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    // BM_CLICK makes the button notify its parent form, and OnClick counting it shows the
    // notification reached the wrapper.
    SendMessageW(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);

    wl::Edit edit;
    edit.Create(form.Handle(), 10, 40, 60, 21, ES_NUMBER);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    // A text set by the program does raise OnChange, once.
    edit.SetText(L"12");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit.Text(), L"12");

    wl::ComboBox combo;
    combo.Create(form.Handle(), 10, 70, 100);
    int picks = 0;
    combo.OnChange = [&] { ++picks; };
    combo.Add(L"Disabled");
    combo.Add(L"10%");
    // Unlike the edit's SetText, selecting by SetItemIndex raises no OnChange.
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(combo.Item(1), L"10%");
    EXPECT_EQ(picks, 0) << "a change by the program is no pick";
}

TEST(Controls, UpDownCountsUpwardsOverItsBuddy)
{
    TestForm form;
    wl::Edit edit;
    edit.Create(form.Handle(), 10, 10, 40, 21);
    wl::UpDown upDown;
    // The edit is the up-down's buddy, so a position set through the wrapper appears as the edit's
    // text.
    upDown.Create(form.Handle(), edit.Handle(), 50, 10, 17, 21);
    upDown.SetRange(0, 9999);
    upDown.SetPosition(5);
    EXPECT_EQ(upDown.Position(), 5);
    EXPECT_EQ(edit.Text(), L"5");
    EXPECT_EQ(upDown.Left(), 50);
}

TEST(Controls, ScrollBarKeepsItsPositionInRangeAndReportsChanges)
{
    TestForm form;
    wl::ScrollBar bar;
    bar.Create(form.Handle(), true, 280, 0, 17, 200);
    bar.LargeChange = 20;
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    // Traced: the position is lifted into the range at 1. The highest reachable position is 100 −
    // 20 + 1 = 81, so 500 is clamped to 81.
    bar.SetParams(1, 100, 20);
    EXPECT_EQ(bar.Position(), 1) << "pulled into the range";
    changes = 0;
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 81) << "the last position shows the last page";
    // The position is already 81, so no event fires, and changes stays at the one event from the
    // clamp to 81.
    bar.SetPosition(81);
    EXPECT_EQ(changes, 1) << "no change, no event";
    // Page up moves by LargeChange, 81 − 20 = 61; line down then adds one, giving 62.
    bar.HandleScroll(SB_PAGEUP);
    EXPECT_EQ(bar.Position(), 61);
    bar.HandleScroll(SB_LINEDOWN);
    EXPECT_EQ(bar.Position(), 62);
    // The new highest position is 30 − 20 + 1 = 11, so 62 drops to 11.
    bar.SetMax(30);
    EXPECT_EQ(bar.Position(), 11) << "a shorter range pulls the position back";
}

TEST(Timer, FiresOnTheFormsThreadWhileEnabled)
{
    TestForm form;
    wl::Timer timer(form, 10);
    int fired = 0;
    // Disabling the timer inside the third callback must stop further ticks; 400 ms at 10 ms
    // intervals would otherwise fire many more times.
    timer.OnTimer = [&] {
        if (++fired == 3) timer.SetEnabled(false);
    };
    const DWORD start = GetTickCount();
    // WM_TIMER arrives only through message retrieval, so the loop pumps the queue.
    while (GetTickCount() - start < 400) {
        Pump();
        Sleep(5);
    }
    EXPECT_EQ(fired, 3);
}

TEST(Picture, DecodesPngWithItsAlphaChannel)
{
    // Two pixels: opaque red, half-transparent blue.
    const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00,
        0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x42, 0x0D, 0x00, 0x0F, 0x7A, 0x03,
        0x7E, 0x77, 0xE9, 0x7F, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    wl::Picture picture = wl::Picture::FromMemory(png, sizeof(png));
    ASSERT_FALSE(picture.Empty());
    EXPECT_EQ(picture.Width(), 2);
    EXPECT_EQ(picture.Height(), 1);

    wl::WindowDC screen(nullptr);
    // A 2×1 canvas compatible with the screen DC, filled white so the alpha blend shows.
    wl::MemoryCanvas canvas(screen.get(), 2, 1);
    wl::FillSolid(canvas.get(), RECT{0, 0, 2, 1}, RGB(255, 255, 255));
    picture.Draw(canvas.get(), 0, 0);
    EXPECT_EQ(GetPixel(canvas.get(), 0, 0), RGB(255, 0, 0));
    const COLORREF blended = GetPixel(canvas.get(), 1, 0);
    // Half-transparent blue over white keeps blue at 255 and leaves red at about half of 255.
    EXPECT_NEAR(GetRValue(blended), 127, 3);
    EXPECT_EQ(GetBValue(blended), 255);

    // Bytes that do not decode and a resource that does not exist both give an empty picture.
    EXPECT_TRUE(wl::Picture::FromMemory("not a picture", 13).Empty());
    EXPECT_TRUE(wl::Picture::FromResource(GetModuleHandleW(nullptr), L"NoSuchPicture").Empty());
}
