#include "TForm1.h"

#include <algorithm>

#include "CenterFormOver.h"
#include "CloseRequest.h"
#include "Definitions.h"
#include "Language.h"
#include "PanelSettings.h"
#include "TAboutForm.h"

namespace {

// Sizes of the form as designed (pixels at 96 DPI).
constexpr int kDesignClientWidth = 820;
constexpr int kDesignClientHeight = 683;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 550;
constexpr int kGridLeft = 4;
constexpr int kGridTop = 8;
// The grid is anchored on all four sides: the room below it for the option
// editor and the logo stays the same whatever the window's height.
constexpr int kGridBottomGap = 170;

constexpr COLORREF kBackground = 0x792624;
constexpr COLORREF kSkyBlue = 0xF0CAA6;
constexpr COLORREF kWhite = 0xFFFFFF;

int WindowsMajorVersion()
{
    // GetVersionEx answers what the manifest admits; the major version is
    // all that is asked here, and every version since 2006 is 6 or above.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) return 6;
#pragma GCC diagnostic pop
    return static_cast<int>(info.dwMajorVersion);
}

std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path;
}

}  // namespace

TForm1::TForm1()
    : Timer1(*this, 100),
      LabelOptions(*this),
      LabelAbout(*this),
      m_cLabelUsageInfo(*this),
      LabelSelection(*this)
{
    // The components, as the form resource has them.
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    CreateForm(L"TForm1", L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, kDesignClientWidth, kDesignClientHeight,
               nullptr, icon);
    SetMainForm(true);
    m_cScrollBarVertical.Create(Handle(), true, 0, kGridTop, GetSystemMetrics(SM_CXVSCROLL), 100);
    m_cScrollBarVertical.SetParams(1, 100, 20);
    m_cScrollBarVertical.LargeChange = 20;
    m_cScrollBarVertical.SetPosition(1);
    CreateGrid();
    Timer1.OnTimer = [this] { Timer1Timer(); };

    auto makeLink = [this](wl::Label& link, const wchar_t* caption, int fontHeight, void (TForm1::*onClick)(wl::Label&)) {
        link.SetCaption(caption);
        link.SetFont(L"Tahoma", fontHeight, false, true);
        link.SetColor(kSkyBlue);
        link.SetHandCursor(true);
        link.OnClick = [this, onClick](wl::Label& l) { (this->*onClick)(l); };
        link.OnMouseEnter = [this](wl::Label& l) { LabelMouseEnter(l); };
        link.OnMouseLeave = [this](wl::Label& l) { LabelMouseLeave(l); };
    };
    makeLink(LabelOptions, L"Options", -12, &TForm1::LabelOptionsClick);
    makeLink(LabelAbout, L"About", -9, &TForm1::LabelAboutClick);
    m_cLabelUsageInfo.SetCaption(L"Use drag-and-drop or double click an entry to move it between the lists.");
    m_cLabelUsageInfo.SetColor(kWhite);
    LabelSelection.SetCaption(L"---");
    LabelSelection.SetColor(kWhite);
    LabelSelection.SetVisible(false);

    // Construction proper.
    m_pImageListLock = std::make_unique<cl::CriticalSection>();
    m_pRunData = std::make_unique<AutoRunData>(false);
    m_pIconLoader = std::make_unique<IconLoader>(false, *m_pImageListLock, ImageList1.Handle());
    // Both lists come from the service; when it cannot be reached they stay
    // empty and the grid says so.
    LoadLists();
    m_nDragSourceRow = -1;
    CreateOptionEditor();

    FormCreate();
}

TForm1::~TForm1()
{
    g_EventQueue.SetMainWindow(nullptr);
    // The loader adds to ImageList1 under the image-list lock: it ends first.
    m_pIconLoader.reset();
    // Ends with the components: the window, when the close left it, goes
    // with the base; the client-mode data and the image-list lock last.
    m_pRunData.reset();
    m_pImageListLock.reset();
}

void TForm1::ShowMainWindow()
{
    Show(m_bStartMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(Handle());
}

// --- creation, settings ---------------------------------------------------------

void TForm1::FormCreate()
{
    const std::wstring programPath = ProgramPath();
    m_sProgramFolder = programPath.substr(0, programPath.find_last_of(L'\\') + 1);

    Image1 = wl::Picture::FromResource(GetModuleHandleW(nullptr), L"PngImage_1");
    m_nImage1Left = ClientWidth() - Image1.Width();
    m_nImage1Top = ClientHeight() - Image1.Height();

    // Top and Left first: their defaults centre the designed size on the
    // primary screen, then Height and Width apply.
    const int defaultTop = (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2;
    const int defaultLeft = (GetSystemMetrics(SM_CXSCREEN) - Width()) / 2;
    PanelSettings settings = ReadPanelSettings(defaultTop, defaultLeft, GridColCount());
    m_bStartMaximized = settings.Maximized;
    RECT bounds{settings.Left, settings.Top, settings.Left + std::max(settings.Width, kMinWidth),
                settings.Top + std::max(settings.Height, kMinHeight)};
    bounds = KeepOnMonitor(bounds);
    SetBounds(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top);
    for (int n = 0; n < GridColCount(); ++n) SetGridColWidth(n, settings.Columns[static_cast<size_t>(n)]);
    m_Defaults.PostDelayMS = settings.DefaultPostDelay;
    m_Defaults.LowCPU = settings.DefaultCPULoad;
    m_Defaults.LowIO = settings.DefaultIOLoad;
    m_Defaults.CheckForUpdates = settings.CheckForUpdates;

    GetFileVersionParts(programPath, m_OwnVersion);
    FormResize();
    FillGrid();

    wl::Tooltip::SetHintDelays(250, 15000);
    Language::SetLanguage(Language::English);
    g_EventQueue.SetMainWindow(this);
    g_EventQueue.Add(&TForm1::OnUpdateCaption, EventArgs(0, 0), 500);
    UpdateCaption();
}

void TForm1::FormClose()
{
    PanelSettings settings;
    RECT bounds = Bounds();
    settings.Maximized = Maximized();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (Minimized() && GetWindowPlacement(Handle(), &placement)) {
        // A minimised window sits at -32000: keep where it will be restored
        // to instead (workspace coordinates, shifted to screen ones).
        bounds = placement.rcNormalPosition;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (GetMonitorInfoW(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &monitor))
            OffsetRect(&bounds, monitor.rcWork.left - monitor.rcMonitor.left,
                       monitor.rcWork.top - monitor.rcMonitor.top);
        settings.Maximized = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
    }
    settings.Top = bounds.top;
    settings.Left = bounds.left;
    settings.Height = bounds.bottom - bounds.top;
    settings.Width = bounds.right - bounds.left;
    for (int n = 0; n < GridColCount(); ++n) settings.Columns.push_back(GridColWidth(n));
    settings.DefaultPostDelay = m_Defaults.PostDelayMS;
    settings.DefaultCPULoad = m_Defaults.LowCPU;
    settings.DefaultIOLoad = m_Defaults.LowIO;
    settings.CheckForUpdates = m_Defaults.CheckForUpdates;
    // A key that cannot be written does not keep the window open.
    WritePanelSettings(settings);
}

void TForm1::FormShow() { m_bEditorReady = true; }

void TForm1::UpdateCaption() { SetCaption(std::wstring(L" ") + PRODUCT_NAME); }

// --- layout ------------------------------------------------------------------------

void TForm1::FormResize()
{
    if (!Handle() || !m_cScrollBarVertical.Handle() || Minimized()) return;
    const int scrollWidth = m_cScrollBarVertical.Width();
    RECT& g = m_GridBounds;
    const int gridWidth = Width() - scrollWidth - (WindowsMajorVersion() < 6 ? 18 : 25);
    const int gridHeight = std::max(ClientHeight() - kGridTop - kGridBottomGap, 0);
    g = RECT{kGridLeft, kGridTop, kGridLeft + gridWidth, kGridTop + gridHeight};
    PlaceGrid(g);

    m_cScrollBarVertical.SetBounds(g.right - 1, g.top + 1, scrollWidth, std::max(gridHeight - 2, 0));
    m_cScrollBarVertical.SetPageSize(GridVisibleRows());

    m_nImage1Left = g.right - Image1.Width() + 15;
    m_nImage1Top = ClientHeight() - Image1.Height() - 5;

    const int b = g.bottom;
    LayoutOptionEditor();
    const RECT apply = EditorApplyBounds();
    const int imageRight = m_nImage1Left + Image1.Width();
    LabelOptions.SetPosition(imageRight - LabelOptions.Width(), EditorRemoveDuplicateTop());
    LabelAbout.SetPosition(imageRight - LabelAbout.Width() - 48, m_nImage1Top + Image1.Height() - 12);
    LabelSelection.SetPosition(apply.right + 30, apply.top);
    m_cLabelUsageInfo.SetPosition(g.right + scrollWidth - m_cLabelUsageInfo.Width(), b + 5);
    Invalidate();
}

// --- background ------------------------------------------------------------------

void TForm1::PaintBox1Paint(HDC dc, const RECT& box)
{
    PaintGradient(dc, box, kBackground, true, kBackground);
    Image1.Draw(dc, m_nImage1Left, m_nImage1Top);
}

void TForm1::PaintGradient(HDC dc, const RECT& box, COLORREF from, bool vertical, COLORREF to)
{
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    const int extent = vertical ? height : width;
    // A minimised or collapsed box has nothing to paint (and no band size).
    if (width <= 0 || height <= 0) return;
    wl::MemoryCanvas canvas(dc, width, height);
    const int size = (extent + 255) / 256;
    const int count = extent / size;
    double channel[3], step[3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 8 * c;
        channel[c] = static_cast<double>((from >> shift) & 0xFF);
        step[c] = (channel[c] - static_cast<double>((to >> shift) & 0xFF)) / count;
    }
    for (int i = 0; i < count; ++i) {
        COLORREF colour = 0;
        for (int c = 0; c < 3; ++c)
            colour |= static_cast<COLORREF>(static_cast<int>(channel[c] + 0.5) & 0xFF) << (8 * c);
        // The last band runs to the edge: count x size can fall short of it.
        const int start = i * size;
        const int end = i == count - 1 ? extent : (i + 1) * size;
        const RECT band = vertical ? RECT{0, start, width, end} : RECT{start, 0, end, height};
        wl::FillSolid(canvas.get(), band, colour);
        for (int c = 0; c < 3; ++c) channel[c] -= step[c];
    }
    canvas.CopyTo(dc, box.left, box.top);
}

// --- timer, links ------------------------------------------------------------------

void TForm1::Timer1Timer()
{
    ++m_nTimerTicks;
    if (m_pIconLoader->m_bChanged.exchange(false)) StringGrid1.Invalidate();
    g_EventQueue.ProcessDue();
    // About ten seconds after the loop starts, once per run: only the 100th
    // tick decides, so switching the check on later starts nothing.
    if (m_nTimerTicks == 100 && !m_bVersionCheckStarted && m_Defaults.CheckForUpdates != 0) StartVersionCheck();
}

void TForm1::StartVersionCheck()
{
    m_bVersionCheckStarted = true;
    RunProcessAndWait(m_sProgramFolder, m_sProgramFolder + L"lumvikprobe.exe", VersionCheckCommandLine(m_OwnVersion), 0,
                      false);
}

void TForm1::OnUpdateCaption(EventArgs) { UpdateCaption(); }

void TForm1::LabelMouseEnter(wl::Label& sender) { sender.SetColor(kWhite); }
void TForm1::LabelMouseLeave(wl::Label& sender) { sender.SetColor(kSkyBlue); }

void TForm1::LabelAboutClick(wl::Label&)
{
    if (!AboutForm || AboutForm->Visible()) return;
    CenterFormOver(*AboutForm, Top(), Left(), Height(), Width());
    AboutForm->ShowModal();
}

void TForm1::LabelOptionsClick(wl::Label&)
{
    m_pSettingsForm->Setup(&m_Defaults, Top(), Left(), Height(), Width());
    if (!m_pSettingsForm->Visible()) m_pSettingsForm->ShowModal();
}

// --- close request -----------------------------------------------------------------

LRESULT TForm1::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) return HandleCopyData(wParam, lParam);
    switch (message) {
    case WM_DROP_OLD_INPUT:
        DropInputToOldRows();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{kMinWidth, kMinHeight};
        return 0;
    }
    case WM_CLOSE:
        // Whatever runs a loop of its own on this thread ends first: an open
        // modal form, a drag holding the mouse. The close then comes back
        // through the main loop, so the settings are written once.
        if (wl::Form* modal = wl::Form::ActiveModal()) {
            modal->EndModal(mrCancel);
            PostMessageW(Handle(), WM_CLOSE, 0, 0);
            return 0;
        }
        if (HWND capture = GetCapture(); capture && (capture == Handle() || IsChild(Handle(), capture))) {
            ReleaseCapture();
            PostMessageW(Handle(), WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    default:
        break;
    }
    return wl::Form::OnMessage(message, wParam, lParam);
}

LRESULT TForm1::HandleCopyData(WPARAM, LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!data || data->dwData != CloseRequestTag) return 0;
    // Posted, not run here: the sender waits in SendMessageTimeout, and a
    // modal form or a drag may have to end before the window goes.
    PostMessageW(Handle(), WM_CLOSE, 0, 0);
    return 0;
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(message, wParam, lParam); }
void TForm1::OnPaint(HDC dc, const RECT& client) { PaintBox1Paint(dc, client); }
void TForm1::OnClose() { FormClose(); }
void TForm1::OnResize() { FormResize(); }
void TForm1::OnShow() { FormShow(); }
