/*
 * Loads the small shell icons of requested programs on a background thread and records where each
 * landed in the shared image list. RequestIcon reduces a target to an upper-case program path,
 * answers from m_Icons, or marks the path kQueued and appends it to m_Queue. Execute takes one
 * path at a time under m_Lock, calls Source with no lock held, and adds the icon under
 * m_ImageListLock. It then stores the index, or -1 for a path that gave no icon. m_bChanged tells
 * the owner to repaint after each added icon and once more when a burst has drained.
 */
#include "IconLoader.h"

#include <objbase.h>
#include <shellapi.h>

#include "CaseMap.h"
#include "CommandLineUtils.h"
#include "Lock.h"

namespace {
constexpr DWORD kFirstWaitMs = 200;
// Pause between fetches while paths are queued, so a burst of 50 paths takes at least half a
// second plus the shell's time.
constexpr DWORD kBusyWaitMs = 10;
// RequestIcon never signals m_Wake, so an idle thread sees a new request only when this pause runs
// out: up to 500 ms later.
constexpr DWORD kIdleWaitMs = 500;
}  // namespace

IconLoader::IconSource IconLoader::Source = &GetFileIcon;

bool GetFileIcon(const std::wstring& path, HICON& icon)
{
    // Cleared first so that a false return never leaves a handle for the caller.
    icon = nullptr;
    SHFILEINFOW info{};
    // A zero return and a success without hIcon both count as no icon.
    if (!SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                        SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) ||
        !info.hIcon)
        return false;
    icon = info.hIcon;
    return true;
}

IconLoader::IconLoader(bool createSuspended, cl::CriticalSection& imageListLock, HIMAGELIST imageList)
    : m_ImageListLock(imageListLock), m_ImageList(imageList), m_Wake(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // A suspended loader fetches nothing until the owner calls Start.
    if (!createSuspended) Start();
}

IconLoader::~IconLoader()
{
    // Stop before WaitFor: the event cuts the thread's pause short, so the join need not sit out
    // up to 500 ms.
    Stop();
    WaitFor();
}

void IconLoader::Stop()
{
    Terminate();
    SetEvent(m_Wake.get());
}

int32_t IconLoader::RequestIcon(const std::wstring& target)
{
    Lock lock(m_Lock);
    // Finding the program in a command line may look at the disk; the grid
    // asks on every paint, so each distinct target is reduced once.
    auto known = m_Keys.find(target);
    if (known == m_Keys.end())
        known = m_Keys.emplace(target, cl::UpperCase(ExtractExecutablePath(target))).first;
    const std::wstring& key = known->second;
    const auto found = m_Icons.find(key);
    // Queued and failed paths both answer -1.
    if (found != m_Icons.end()) return found->second == kQueued ? -1 : found->second;
    m_Icons.emplace(key, kQueued);
    m_Queue.push_back(key);
    // Marks the burst, so that one extra repaint follows when the queue runs empty.
    m_bPending = true;
    return -1;
}

void IconLoader::Execute()
{
    // The shell's icon functions require COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD wait = kFirstWaitMs;
    while (!Terminated()) {
        WaitForSingleObject(m_Wake.get(), wait);
        std::wstring path;
        {
            Lock lock(m_Lock);
            if (m_Queue.empty()) {
                // One more repaint once the burst is worked off.
                if (m_bPending) {
                    m_bPending = false;
                    m_bChanged = true;
                }
                wait = kIdleWaitMs;
                continue;
            }
            path = m_Queue.front();
            m_Queue.pop_front();
        }
        HICON icon = nullptr;
        int32_t index = -1;
        // No lock is held here, so RequestIcon can still answer while the shell is slow.
        if (Source(path, icon) && icon) {
            {
                Lock lock(m_ImageListLock);
                // ImageList_AddIcon gives -1 when it fails, so the path is then recorded as having
                // no icon.
                index = ImageList_AddIcon(m_ImageList, icon);   // the list keeps its own copy
            }
            DestroyIcon(icon);
        }
        {
            Lock lock(m_Lock);
            m_Icons[path] = index < 0 ? -1 : index;
        }
        if (index >= 0) m_bChanged = true;
        wait = kBusyWaitMs;
    }
    // Balanced only when the initialisation succeeded; S_FALSE also counts as success.
    if (SUCCEEDED(com)) CoUninitialize();
}
