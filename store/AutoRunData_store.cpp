// AutoRunData: the double-buffered registry store of the managed list.
//
// "General" holds "CrashDetect" and "ID"; a load reads copy ID when
// CrashDetect is 0 and the other copy when it is not. A save writes the copy
// that a load would not read, makes it durable, and only then switches to it
// with a single value write, so a save cut short at any point leaves the last
// complete copy current. Once that write is done the save is committed.
#include "AutoRunData.h"

#include "CaseMap.h"
#include "Lock.h"

namespace {

const wchar_t kGeneral[] = L"General";
const wchar_t kCrashDetect[] = L"CrashDetect";
const wchar_t kId[] = L"ID";
const wchar_t kNotUsed[] = L"NotUsed";
constexpr int kErasedAfterEnd = 200;

int OtherCopy(int id) { return id == 0 ? 1 : 0; }
int CurrentCopy(int crash, int id) { return crash == 0 ? id : OtherCopy(id); }
int TargetCopy(int crash, int id) { return crash == 0 ? OtherCopy(id) : id; }

std::wstring CopyBase(int copy) { return L"ManagedStartups" + std::to_wstring(copy); }
std::wstring EntrySection(const std::wstring& base, int n) { return base + L"\\" + std::to_wstring(n); }

// Reads or writes the sixteen values of one entry, in the store's order.
// Returns false when any exchange failed.
template <class Entry>
bool ExchangeEntry(CIniHandler& ini, const std::wstring& section, Entry& e)
{
    bool ok = true;
    auto num = [&](const wchar_t* name, int32_t& field, int def) {
        int v = field;
        ok &= ini.ExchangeInteger(v, section, name, def) == 1;
        field = v;
    };
    auto text = [&](const wchar_t* name, auto& field) {
        std::wstring v = field;
        ok &= ini.ExchangeString(v, section, name, kNotUsed) == 1;
        // A stored text too long for its field (a store edited by hand) is dropped.
        if (ini.Mode() == CIniHandler::MODE_READ) cl::CopyText(field, v);
    };
    num(L"Index", e.Index, -1);
    num(L"Location", e.Location, -1);
    text(L"Key", e.Key);
    text(L"Command", e.Command);
    text(L"WorkingDir", e.WorkingDir);
    text(L"UserID", e.UserID);
    text(L"Arguments", e.Arguments);
    text(L"Vendor", e.Vendor);
    text(L"OriginalLocation", e.OriginalLocation);
    text(L"OriginalParam", e.OriginalParam);
    num(L"LowCPU", e.LowCPU, 0);
    num(L"LowIO", e.LowIO, 0);
    num(L"PreDelayMS", e.PreDelayMS, 0);
    num(L"PostDelayMS", e.PostDelayMS, 0);
    num(L"MaxTimeAfterLogonMS", e.MaxTimeAfterLogonMS, -1);
    num(L"LaunchOptions", e.LaunchOptions, LAUNCH_DEFAULT);
    return ok;
}

}  // namespace

int32_t AutoRunData::SaveManagedList()
{
    Lock lock(*m_ManagedLock);
    int crash = 0, id = 0;
    m_Ini.OpenRead();
    m_Ini.ExchangeInteger(crash, kGeneral, kCrashDetect, 0);
    m_Ini.ExchangeInteger(id, kGeneral, kId, 0);
    const int target = TargetCopy(crash, id);
    const std::wstring base = CopyBase(target);

    if (!m_Ini.OpenWrite()) return ERR_STORE_WRITE_FAILED;
    bool ok = true;
    int k = 0;
    for (auto& e : m_ManagedList) ok &= ExchangeEntry(m_Ini, EntrySection(base, k++), e);
    // Remove what an earlier, longer list left behind in this copy.
    for (int n = k; n < k + kErasedAfterEnd; ++n) ok &= m_Ini.EraseSection(EntrySection(base, n)) == 1;
    // The target copy must be complete and durable before anything points at it.
    if (!ok || m_Ini.Flush() != 1) return ERR_STORE_WRITE_FAILED;

    // The switch: one write makes the load read the target copy.
    int zero = 0, targetId = target;
    if (crash == 0) {
        if (m_Ini.ExchangeInteger(targetId, kGeneral, kId, 0) != 1) return ERR_STORE_WRITE_FAILED;
        m_Ini.ExchangeInteger(zero, kGeneral, kCrashDetect, 0);   // only makes the value exist
    } else {
        if (m_Ini.ExchangeInteger(zero, kGeneral, kCrashDetect, 0) != 1) return ERR_STORE_WRITE_FAILED;
    }
    // Committed: every later load reads the new list, so nothing may be undone
    // now. A failed flush only leaves the switch to the registry's own lazy
    // write, as every registry write is; a power loss before it would bring
    // back the last complete copy, never a torn one.
    m_Ini.Flush();
    return 0;
}

int32_t AutoRunData::ServiceLoadManagedList()
{
    Lock lock(*m_ManagedLock);
    m_ManagedList.clear();
    int crash = 0, id = 0;
    m_Ini.OpenRead();
    m_Ini.ExchangeInteger(crash, kGeneral, kCrashDetect, 0);
    m_Ini.ExchangeInteger(id, kGeneral, kId, 0);
    const std::wstring base = CopyBase(CurrentCopy(crash, id));

    for (int n = 0; n < MAX_MANAGED_ENTRIES; ++n) {
        _AUTORUN_ENTRY_T e;
        ExchangeEntry(m_Ini, EntrySection(base, n), e);
        if (e.Index == -1 && e.Location == -1) break;   // the first missing section ends the list
        m_ManagedList.push_back(e);
    }
    return static_cast<int32_t>(m_ManagedList.size());
}
