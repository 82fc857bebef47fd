// The option editor below the grid: shows the selected managed entry's
// options and sends every change to the service at once as the entry's whole
// option set. With no managed entry selected it shows the default options,
// greyed, and sends nothing. The mapping itself is EntryOptions.
#include <algorithm>

#include "EntryOptions.h"
#include "TForm1.h"

using namespace panel;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kBackground = 0x792624;
constexpr COLORREF kApplyFace = 9502719;
constexpr COLORREF kApplyHover = 4383554;

// Sizes of the editor's controls (pixels at 96 DPI).
constexpr int kEditWidth = 40;
constexpr int kEditHeight = 21;
constexpr int kUpDownWidth = 17;
constexpr int kListWidth = 110;
constexpr int kWeekdaysWidth = 135;
constexpr int kCheckHeight = 17;
constexpr int kDayHeight = 15;
constexpr int kDayWidth = 70;
constexpr int kFlagWidth = 220;
constexpr int kMaxDelayWidth = 100;
constexpr int kApplyWidth = 75;
constexpr int kApplyHeight = 25;

int Under(const wl::Control& c, int d) { return c.Top() + c.Height() + d; }
int Under(const wl::CheckBox& c, int d)
{
    RECT r;
    GetWindowRect(c.Handle(), &r);
    MapWindowPoints(nullptr, GetParent(c.Handle()), reinterpret_cast<POINT*>(&r), 2);
    return r.bottom + d;
}
int TopOf(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r.top;
}
void Place(HWND hwnd, int left, int top)
{
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void FillList(wl::ComboBox& list, const wchar_t* const* items, int count)
{
    for (int i = 0; i < count; ++i) list.Add(items[i]);
}

// A box with a grey caption counts as disabled: Tab passes it by.
void ShowBoxChangeable(wl::CheckBox& box, bool changeable)
{
    box.SetCaptionColor(changeable ? kWhite : kGrey);
    box.SetTabStop(changeable);
}

}  // namespace

// --- creation and layout --------------------------------------------------------

void TForm1::CreateOptionEditor()
{
    HWND form = Handle();
    auto makeBox = [&](const wchar_t* caption, int width, int height, HFONT font) {
        auto box = std::make_unique<wl::CheckBox>(form, caption, 0, 0, width, height);
        box->SetFont(font);
        box->SetBackColor(kBackground);
        box->SetCaptionColor(kWhite);
        box->OnChange = [this](wl::CheckBox& sender) { CheckBoxChange(sender); };
        return box;
    };

    // Made in the order Tab walks them, column by column as they are laid
    // out: Delay, Max. Delay and its edit, Window State; Priority, Cpu Load,
    // Disk Load; Weekdays and the days; the flags.
    LabelDelay.SetCaption(L"Delay");
    EditPostDelay.Create(form, 0, 0, kEditWidth, kEditHeight, ES_NUMBER);
    SendMessageW(EditPostDelay.Handle(), EM_LIMITTEXT, 3, 0);
    EditPostDelay.SetText(L"0");
    EditPostDelay.OnChange = [this] { EditChange(EditPostDelay); };
    UpDownPostDelay.Create(form, 0, 0, kUpDownWidth, kEditHeight);
    UpDownPostDelay.OnStep = [this](bool up) { UpDownPostDelayChangingEx(up); };
    LabelDelaySec.SetCaption(L"sec");

    CheckBoxMaxDelay = makeBox(L"Max. Delay", kMaxDelayWidth, kCheckHeight, Font());
    EditMaxDelay.Create(form, 0, 0, kEditWidth, kEditHeight, ES_NUMBER);
    SendMessageW(EditMaxDelay.Handle(), EM_LIMITTEXT, 3, 0);
    EditMaxDelay.SetText(L"0");
    EditMaxDelay.OnChange = [this] { EditChange(EditMaxDelay); };
    LabelMaxDelaySec.SetCaption(L"sec");

    LabelWindowState.SetCaption(L"Window State");
    ComboBoxWindowState.Create(form, 0, 0, kListWidth);
    FillList(ComboBoxWindowState, kWindowStateItems, 3);
    ComboBoxWindowState.OnChange = [this] { ComboBoxChange(ComboBoxWindowState); };
    LabelPriority.SetCaption(L"Priority");
    ComboBoxPriority.Create(form, 0, 0, kListWidth);
    FillList(ComboBoxPriority, kPriorityItems, 6);
    ComboBoxPriority.OnChange = [this] { ComboBoxChange(ComboBoxPriority); };
    LabelCpuLoad.SetCaption(L"Cpu Load");
    ComboBoxMaxCpuLoad.Create(form, 0, 0, kListWidth);
    FillList(ComboBoxMaxCpuLoad, kLoadItems, kLoadItemCount);
    ComboBoxMaxCpuLoad.OnChange = [this] { ComboBoxChange(ComboBoxMaxCpuLoad); };
    LabelDiskLoad.SetCaption(L"Disk Load");
    ComboBoxMaxDiskLoad.Create(form, 0, 0, kListWidth);
    FillList(ComboBoxMaxDiskLoad, kLoadItems, kLoadItemCount);
    ComboBoxMaxDiskLoad.OnChange = [this] { ComboBoxChange(ComboBoxMaxDiskLoad); };
    LabelWeekdays.SetCaption(L"Weekdays");
    ComboBoxWeekdays.Create(form, 0, 0, kWeekdaysWidth);
    FillList(ComboBoxWeekdays, kWeekdaysItems, 2);
    ComboBoxWeekdays.OnChange = [this] { ComboBoxWeekdaysChange(&ComboBoxWeekdays); };

    m_hDayFont.reset(CreateFontW(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma"));
    for (int d = 0; d < 7; ++d) m_cDayBoxes[static_cast<size_t>(d)] = makeBox(kDayCaptions[d], kDayWidth, kDayHeight,
                                                                              m_hDayFont.get());
    // Each column of day boxes as wide as its longest caption needs, so that
    // every day shows whole (under Wine's Tahoma "Wednesday" needs more than 70).
    const int columns[2][2] = {{DAY_MONDAY, DAY_FRIDAY}, {DAY_FRIDAY, DAY_SUNDAY + 1}};   // first, end
    for (const auto& column : columns) {
        int width = kDayWidth;
        for (int d = column[0]; d < column[1]; ++d)
            width = std::max(width, m_cDayBoxes[static_cast<size_t>(d)]->FitWidth());
        for (int d = column[0]; d < column[1]; ++d)
            SetWindowPos(m_cDayBoxes[static_cast<size_t>(d)]->Handle(), nullptr, 0, 0, width, kDayHeight,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }

    CheckBoxCheckForRunningInstances = makeBox(L"Check For Running Instances", kFlagWidth, kCheckHeight, Font());
    CheckBoxRemoveDuplicate = makeBox(L"Keep controlled by Zelvan Lumvik", kFlagWidth, kCheckHeight, Font());
    CheckBoxOnlyIfNetworkAvailable = makeBox(L"Only If Network Available", kFlagWidth, kCheckHeight, Font());
    ShowWindow(CheckBoxOnlyIfNetworkAvailable->Handle(), SW_HIDE);
    m_cEditorHints.Create(form);
    m_cEditorHints.Add(CheckBoxRemoveDuplicate->Handle(),
                       L"Prevents the program from being added back by itself or by Windows.");

    ButtonApply = std::make_unique<TColorButtonNF>(form, L"Apply", 0, 0, kApplyWidth, kApplyHeight);
    ButtonApply->SetFont(Font());
    ButtonApply->SetBackColor(kApplyFace);
    ButtonApply->SetHoverColor(kApplyHover);
    ButtonApply->OnClick = [this](TColorButtonNF& sender) { ButtonApplyClick(sender); };
    ShowWindow(ButtonApply->Handle(), SW_HIDE);

    m_pSettingsForm = std::make_unique<TSettingsForm>(form);
    ShowEntryOptions(m_nSelectedIndex);
}

void TForm1::LayoutOptionEditor()
{
    if (!ButtonApply) return;
    const int b = m_GridBounds.bottom;
    const int L = 2 * m_GridBounds.left;

    LabelDelay.SetPosition(L, b + 4);
    EditPostDelay.SetPosition(L, b + 22);
    Place(UpDownPostDelay.Handle(), L + EditPostDelay.Width(), EditPostDelay.Top());
    LabelDelaySec.SetPosition(UpDownPostDelay.Left() + UpDownPostDelay.Width() + 3, EditPostDelay.Top() + 3);
    Place(CheckBoxMaxDelay->Handle(), L, b + 56);
    EditMaxDelay.SetPosition(L, Under(*CheckBoxMaxDelay, 3));
    LabelMaxDelaySec.SetPosition(EditMaxDelay.Left() + EditMaxDelay.Width() + 3, EditMaxDelay.Top() + 3);
    LabelWindowState.SetPosition(L, b + 109);
    ComboBoxWindowState.SetPosition(L, LabelWindowState.Top() + LabelWindowState.Height() + 4);

    LabelPriority.SetPosition(L + 120, b + 4);
    ComboBoxPriority.SetPosition(L + 120, b + 22);
    LabelCpuLoad.SetPosition(L + 120, b + 56);
    ComboBoxMaxCpuLoad.SetPosition(L + 120, b + 74);
    LabelDiskLoad.SetPosition(L + 120, b + 108);
    ComboBoxMaxDiskLoad.SetPosition(L + 120, b + 126);

    LabelWeekdays.SetPosition(L + 245, b + 4);
    ComboBoxWeekdays.SetPosition(L + 245, b + 22);
    // Two columns: Monday to Thursday, then Friday to Sunday beside them, 70
    // pixels to the right or further where the left column's captions need it.
    const int left = ComboBoxWeekdays.Left();
    RECT monday;
    GetWindowRect(m_cDayBoxes[DAY_MONDAY]->Handle(), &monday);
    const int secondLeft = left + std::max(kDayWidth, static_cast<int>(monday.right - monday.left));
    int top = Under(ComboBoxWeekdays, 5);
    for (int d = 0; d < 7; ++d) {
        if (d == DAY_FRIDAY) top = Under(ComboBoxWeekdays, 5);
        wl::CheckBox& box = *m_cDayBoxes[static_cast<size_t>(d)];
        Place(box.Handle(), d < DAY_FRIDAY ? left : secondLeft, top);
        top = Under(box, 5);
    }

    Place(CheckBoxCheckForRunningInstances->Handle(), L + 394, ComboBoxWeekdays.Top());
    Place(CheckBoxRemoveDuplicate->Handle(), L + 394, Under(*CheckBoxCheckForRunningInstances, 10));
    Place(CheckBoxOnlyIfNetworkAvailable->Handle(), L + 394, Under(*CheckBoxRemoveDuplicate, 10));
    Place(ButtonApply->Handle(), L + 590, ComboBoxWeekdays.Top());
}

int TForm1::EditorRemoveDuplicateTop() const { return TopOf(CheckBoxRemoveDuplicate->Handle()); }
RECT TForm1::EditorApplyBounds() const
{
    RECT r;
    GetWindowRect(ButtonApply->Handle(), &r);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// --- showing -----------------------------------------------------------------------

EditorState TForm1::ReadOptionEditor()
{
    EditorState s;
    s.postDelayText = EditPostDelay.Text();
    s.maxDelayChecked = CheckBoxMaxDelay->Checked();
    s.maxDelayText = EditMaxDelay.Text();
    s.priorityItem = ComboBoxPriority.ItemIndex();
    s.windowStateItem = ComboBoxWindowState.ItemIndex();
    s.weekdaysItem = ComboBoxWeekdays.ItemIndex();
    for (int d = 0; d < 7; ++d) s.days[static_cast<size_t>(d)] = m_cDayBoxes[static_cast<size_t>(d)]->Checked();
    s.cpuItem = ComboBoxMaxCpuLoad.ItemIndex();
    s.ioItem = ComboBoxMaxDiskLoad.ItemIndex();
    s.checkRunning = CheckBoxCheckForRunningInstances->Checked();
    s.keepControlled = CheckBoxRemoveDuplicate->Checked();
    s.onlyIfNetwork = CheckBoxOnlyIfNetworkAvailable->Checked();
    return s;
}

void TForm1::SetEditTextQuietly(wl::Edit& edit, const std::wstring& text)
{
    const bool ready = m_bEditorReady;
    m_bEditorReady = false;
    edit.SetText(text);
    m_bEditorReady = ready;
}

void TForm1::ShowEntryOptions(int32_t index)
{
    if (!ButtonApply) return;   // the editor is built after the grid's first selection may run
    m_bEditorReady = false;
    wl::CheckBox* flags[3] = {CheckBoxCheckForRunningInstances.get(), CheckBoxRemoveDuplicate.get(),
                              CheckBoxOnlyIfNetworkAvailable.get()};
    wl::Label* labels[8] = {&LabelDelay, &LabelDelaySec, &LabelPriority, &LabelWindowState,
                            &LabelWeekdays, &LabelMaxDelaySec, &LabelCpuLoad, &LabelDiskLoad};
    const bool active = index != -1;
    // A disabled control drops the focus to no window: from an editor that
    // turns inactive (the selected entry went with a reload) it goes to the grid.
    HWND focus = GetFocus();
    if (!active && focus && focus != StringGrid1.Handle() && IsChild(Handle(), focus))
        SetFocus(StringGrid1.Handle());
    const COLORREF colour = active ? kWhite : kGrey;
    for (wl::Label* label : labels) label->SetColor(colour);
    for (wl::CheckBox* box : flags) ShowBoxChangeable(*box, active);
    ShowBoxChangeable(*CheckBoxMaxDelay, active);
    for (wl::Control* c : {static_cast<wl::Control*>(&EditPostDelay), static_cast<wl::Control*>(&UpDownPostDelay),
                           static_cast<wl::Control*>(&EditMaxDelay),
                           static_cast<wl::Control*>(&ComboBoxPriority),
                           static_cast<wl::Control*>(&ComboBoxWindowState),
                           static_cast<wl::Control*>(&ComboBoxWeekdays),
                           static_cast<wl::Control*>(&ComboBoxMaxCpuLoad),
                           static_cast<wl::Control*>(&ComboBoxMaxDiskLoad)})
        c->SetEnabled(active);

    EditorState s;
    if (!active) {
        s = ShowDefaults(m_Defaults.PostDelayMS, m_Defaults.LowCPU, m_Defaults.LowIO);
    } else {
        AutoRunData::_AUTORUN_ENTRY_T entry;
        m_pRunData->FindManagedEntryByIndex(index, entry);   // not found: a fresh record's options
        s = ShowEntry(entry.Options());
    }

    // A reload (another client changed the lists) may rewrite the edit
    // the user is typing in: the next key must not land before the text.
    EditPostDelay.ShowText(s.postDelayText);
    ComboBoxPriority.SetItemIndex(s.priorityItem);
    ComboBoxWindowState.SetItemIndex(s.windowStateItem);
    ComboBoxWeekdays.SetItemIndex(s.weekdaysItem);
    ComboBoxWeekdaysChange(this);
    if (s.weekdaysItem == WEEKDAYS_SELECTED)
        for (int d = 0; d < 7; ++d) m_cDayBoxes[static_cast<size_t>(d)]->SetChecked(s.days[static_cast<size_t>(d)]);
    CheckBoxCheckForRunningInstances->SetChecked(s.checkRunning);
    CheckBoxRemoveDuplicate->SetChecked(s.keepControlled);
    CheckBoxOnlyIfNetworkAvailable->SetChecked(s.onlyIfNetwork);
    // The box's handler sets the edit for a change; the shown text follows.
    CheckBoxMaxDelay->SetChecked(s.maxDelayChecked);
    EditMaxDelay.ShowText(s.maxDelayText);
    EditMaxDelay.SetEnabled(active && s.maxDelayChecked);
    LabelMaxDelaySec.SetColor(active && s.maxDelayChecked ? kWhite : kGrey);
    ComboBoxMaxCpuLoad.SetItemIndex(s.cpuItem);
    ComboBoxMaxDiskLoad.SetItemIndex(s.ioItem);

    m_bEditorReady = true;
}

// --- sending ------------------------------------------------------------------------

void TForm1::ApplyOnChange(const void* sender)
{
    if (sender == this || m_nSelectedIndex < 0 || !m_bEditorReady) return;
    ButtonApplyClick(*ButtonApply);
}

int32_t TForm1::BuildLaunchOptions() { return panel::BuildLaunchOptions(ReadOptionEditor()); }

void TForm1::ButtonApplyClick(TColorButtonNF&)
{
    if (m_nSelectedIndex < 0) return;
    AutoRunData::_AUTORUN_ENTRY_T entry;
    m_pRunData->FindManagedEntryByIndex(m_nSelectedIndex, entry);
    const bool refused = SendOptions(entry, NumbersToSend(ReadOptionEditor(), entry.Options()));
    FillGrid();
    // Refused or not delivered: the editor shows the entry as the service
    // holds it (the grid's refill shows it anew only when the entry moved
    // or went).
    if (refused) ShowEntryOptions(m_nSelectedIndex);
}

// --- change handlers ----------------------------------------------------------------

void TForm1::CheckBoxChange(wl::CheckBox& sender)
{
    const bool grey = sender.CaptionColor() == kGrey;
    if (sender.Checked() && grey) {
        // A box with a grey caption counts as disabled; the uncheck comes
        // back through this handler.
        sender.SetChecked(false);
        return;
    }
    if (&sender == CheckBoxMaxDelay.get()) {
        // The edit first, so that one send carries the box and its number
        // (120 s proposed on checking), never a 0 before it.
        EditMaxDelay.SetEnabled(sender.Checked());
        SetEditTextQuietly(EditMaxDelay, sender.Checked() ? std::to_wstring(kProposedMaxDelaySeconds) : L"-");
        LabelMaxDelaySec.SetColor(sender.Checked() ? kWhite : kGrey);
    }
    if (!grey) ApplyOnChange(&sender);
}

void TForm1::ComboBoxWeekdaysChange(const void* sender)
{
    const bool everyDay = ComboBoxWeekdays.ItemIndex() == WEEKDAYS_EVERY_DAY;
    for (auto& box : m_cDayBoxes) {
        ShowBoxChangeable(*box, !everyDay);
        if (everyDay) box->SetChecked(false);
    }
    ApplyOnChange(sender);
}

void TForm1::ComboBoxChange(wl::ComboBox& sender) { ApplyOnChange(&sender); }

void TForm1::EditChange(wl::Edit& sender) { ApplyOnChange(&sender); }

void TForm1::UpDownPostDelayChangingEx(bool up)
{
    // The edit's change event sends the new value.
    EditPostDelay.SetText(std::to_wstring(StepPostDelay(EditPostDelay.Text(), up)));
}
