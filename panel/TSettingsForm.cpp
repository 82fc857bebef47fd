/*
 * Builds the Options dialog: three labelled rows in one group, an update check box in another, and
 * coloured OK and Cancel buttons. Setup stores the caller's defaults record, fills the controls
 * from it and centres the dialog. ButtonOKClick writes the controls back into that same record
 * before ending the modal loop with mrOk, while Cancel ends it with mrCancel and writes nothing.
 * Setup must therefore run before each modal showing, or OK has no record to write into.
 */
#include "TSettingsForm.h"

#include <initializer_list>

#include "EntryOptions.h"

namespace {

constexpr int kClientWidth = 276;
constexpr int kClientHeight = 238;
constexpr COLORREF kButtonFace = 12946010;
constexpr COLORREF kOkHover = 8111248;
constexpr COLORREF kSilver = 0xC0C0C0;
constexpr COLORREF kWhite = 0xFFFFFF;

// Rows inside " Default Options ": caption on the left, its control on the right.
constexpr int kCaptionLeft = 20;
constexpr int kControlLeft = 150;
constexpr int kControlWidth = 100;
constexpr int kRowTops[3] = {32, 68, 104};

void FillLoadItems(wl::ComboBox& list)
{
    // Lists every entry of panel::kLoadItems in order and selects the first, so each list starts
    // with a selection before Setup runs.
    for (const wchar_t* item : panel::kLoadItems) list.Add(item);
    list.SetItemIndex(0);
}

}  // namespace

TSettingsForm::TSettingsForm(HWND owner)
    : m_cStaticTextDefaultDelay(*this), m_cStaticTextDefaultCpuLoad(*this), m_cStaticTextDefaultDiskLoad(*this)
{
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    CreateForm(L"TSettingsForm", L" Options", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0,
               kClientWidth, kClientHeight, owner, icon);

    GroupBox1.Create(L" Default Options ", 8, 8, 257, 137);
    m_cStaticTextDefaultDelay.SetCaption(L"Default Delay (sec)");
    m_cStaticTextDefaultCpuLoad.SetCaption(L"Default CPU Load (%)");
    m_cStaticTextDefaultDiskLoad.SetCaption(L"Default Disk Load (%)");
    wl::Label* captions[3] = {&m_cStaticTextDefaultDelay, &m_cStaticTextDefaultCpuLoad,
                              &m_cStaticTextDefaultDiskLoad};
    // The 3-pixel offset moves each caption down next to its control's text.
    for (int row = 0; row < 3; ++row) captions[row]->SetPosition(kCaptionLeft, kRowTops[row] + 3);

    EditDefaultDelay.Create(Handle(), kControlLeft, kRowTops[0], kControlWidth, 21, ES_NUMBER);
    // Together with ES_NUMBER this allows at most two digits, so the delay typed in is 0 to 99
    // seconds.
    SendMessageW(EditDefaultDelay.Handle(), EM_LIMITTEXT, 2, 0);
    EditDefaultDelay.SetText(L"0");
    ComboBoxMaxCpuLoad.Create(Handle(), kControlLeft, kRowTops[1], kControlWidth);
    FillLoadItems(ComboBoxMaxCpuLoad);
    ComboBoxMaxDiskLoad.Create(Handle(), kControlLeft, kRowTops[2], kControlWidth);
    FillLoadItems(ComboBoxMaxDiskLoad);

    GroupBox2.Create(L" Updates ", 8, 151, 257, 41);
    CheckBoxCheckForUpdates.Create(Handle(), L"Check For Updates", kCaptionLeft, 168, 200, 17, BS_AUTOCHECKBOX);

    ButtonOK = std::make_unique<TColorButtonNF>(Handle(), L"OK", 8, 204, 66, 25);
    ButtonOK->SetFont(Font());
    ButtonOK->SetBackColor(kButtonFace);
    ButtonOK->SetForeColor(kWhite);
    ButtonOK->SetHoverColor(kOkHover);
    ButtonOK->OnClick = [this](TColorButtonNF& b) { ButtonOKClick(b); };
    ButtonCancel = std::make_unique<TColorButtonNF>(Handle(), L"Cancel", 199, 204, 66, 25);
    ButtonCancel->SetFont(Font());
    ButtonCancel->SetBackColor(kButtonFace);
    ButtonCancel->SetForeColor(kWhite);
    ButtonCancel->SetHoverColor(kSilver);
    ButtonCancel->OnClick = [this](TColorButtonNF& b) { ButtonCancelClick(b); };
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::Setup(_PANEL_DEFAULTS_T* defaults, int32_t top, int32_t left, int32_t height, int32_t width)
{
    m_pDefaults = defaults;
    if (defaults) {
        EditDefaultDelay.SetText(panel::SecondsText(defaults->PostDelayMS));
        // A limit of 100 or more leaves the list on the item it had.
        ComboBoxMaxCpuLoad.SetItemIndex(panel::LoadItemFor(defaults->LowCPU, ComboBoxMaxCpuLoad.ItemIndex()));
        ComboBoxMaxDiskLoad.SetItemIndex(panel::LoadItemFor(defaults->LowIO, ComboBoxMaxDiskLoad.ItemIndex()));
        SendMessageW(CheckBoxCheckForUpdates.Handle(), BM_SETCHECK,
                     defaults->CheckForUpdates != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Centres on the given bounds. Example: left 100, width 600 and a 276-pixel-wide dialog give
    // 100 + 300 - 138 = 262.
    SetBounds(left + width / 2 - Width() / 2, top + height / 2 - Height() / 2, Width(), Height());
}

void TSettingsForm::ButtonOKClick(TColorButtonNF&)
{
    if (m_pDefaults) {
        // Text that ParseSeconds cannot turn into a value becomes 2 seconds, stored as 2000
        // milliseconds; "5" becomes 5000.
        m_pDefaults->PostDelayMS = panel::ParseSeconds(EditDefaultDelay.Text()).value_or(2) * 1000;
        // A list without a selection (a stored limit below -9) keeps the limit.
        if (ComboBoxMaxCpuLoad.ItemIndex() >= 0)
            m_pDefaults->LowCPU = panel::LoadLimitOf(ComboBoxMaxCpuLoad.ItemIndex());
        if (ComboBoxMaxDiskLoad.ItemIndex() >= 0)
            m_pDefaults->LowIO = panel::LoadLimitOf(ComboBoxMaxDiskLoad.ItemIndex());
        m_pDefaults->CheckForUpdates =
            SendMessageW(CheckBoxCheckForUpdates.Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    }
    // Ends the dialog with mrOk even when no record was given, in which case nothing is written.
    EndModal(mrOk);
}

void TSettingsForm::ButtonCancelClick(TColorButtonNF&) { EndModal(mrCancel); }

void TSettingsForm::OnPaint(HDC dc, const RECT& client)
{
    wl::Form::OnPaint(dc, client);
    // The frames on the dialog's colour; the captions inside them follow, as
    // the form draws its labels last.
    for (const wl::GroupBox* box : {&GroupBox1, &GroupBox2}) box->Draw(dc, Font(), GetSysColor(COLOR_BTNFACE));
}
