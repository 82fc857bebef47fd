// AutoRunData: the double-buffered registry store of the managed list.
//
// "General" holds "CrashDetect" and "ID". A load reads copy ID; after a save
// cut short that had set CrashDetect (as earlier builds did), the other copy.
// An ID that names no copy (not 0 or 1, unreadable), or names a copy that is
// missing while the other exists, falls back to the copy that exists. A save
// writes the copy that the load did not read, makes it durable, and only then
// switches to it with a single value write, so a save cut short at any point
// leaves the copy the list was read from current. Once that write is done
// the save is committed.
//
// A load reads every numbered section of its copy, past any that is missing,
// and numbers the entries in stored order. An entry whose section lacks a
// value the entry is identified, started or put back by, or holds one that
// cannot be read, is damaged: it is listed, but nothing acts on it, and every
// save writes its section back exactly as it was found.
#include "AutoRunData.h"

#include <algorithm>
#include <array>

#include "CaseMap.h"
#include "Definitions.h"
#include "Lock.h"

namespace {

using cl::ValueState;

const wchar_t kGeneral[] = L"General";
const wchar_t kCrashDetect[] = L"CrashDetect";
const wchar_t kId[] = L"ID";
const wchar_t kNotUsed[] = L"NotUsed";

int OtherCopy(int id) { return id == 0 ? 1 : 0; }

std::wstring CopyBase(int copy) { return L"ManagedStartups" + std::to_wstring(copy); }
std::wstring EntrySection(const std::wstring& base, int n) { return base + L"\\" + std::to_wstring(n); }

// The sixteen values of an entry, in the store's order.
enum Field { kIndex, kLocation, kKey, kCommand, kWorkingDir, kUserID, kArguments, kVendor, kOriginalLocation, kFieldCount = 16 };
using FieldStates = std::array<ValueState, kFieldCount>;

// Reads or writes the sixteen values of one entry, in the store's order;
// a read tells in states what it found of each. Returns false when any
// exchange failed.
template <class Entry>
bool ExchangeEntry(CIniHandler& ini, const std::wstring& section, Entry& e, FieldStates* states = nullptr)
{
    bool ok = true;
    int field = 0;
    const auto stateOf = [&]() { return states ? &(*states)[field++] : nullptr; };
    auto num = [&](const wchar_t* name, int32_t& value, int def) {
        int v = value;
        ok &= ini.ExchangeInteger(v, section, name, def, stateOf()) == 1;
        value = v;
    };
    auto text = [&](const wchar_t* name, auto& value) {
        ValueState* state = stateOf();
        std::wstring v = value;
        ok &= ini.ExchangeString(v, section, name, kNotUsed, state) == 1;
        // A stored text too long for its field (a store edited by hand) is dropped.
        if (ini.Mode() == CIniHandler::MODE_READ && !cl::CopyText(value, v) && state) *state = ValueState::Unreadable;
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

// Whether an entry read so is damaged. A value that is there but unreadable
// would load as a default in place of what is there; a value the entry is
// identified, started or put back by must be there, and where it names the
// origin, not empty. Only the Index (the position gives it), the Vendor,
// OriginalParam and the option numbers may be missing: they load their defaults.
bool IsDamagedRead(const AutoRunData::_AUTORUN_ENTRY_T& e, const FieldStates& states)
{
    for (int f = kLocation; f < kFieldCount; ++f)
        if (states[f] == ValueState::Unreadable) return true;
    for (int f : {kLocation, kKey, kCommand, kWorkingDir, kUserID, kArguments, kOriginalLocation})
        if (states[f] == ValueState::Missing) return true;
    if (!e.Key[0]) return true;
    switch (e.Location) {
    case LOCATION_USER_STARTUP:
    case LOCATION_USER_RUN64:
    case LOCATION_USER_RUN32:
        if (!e.UserID[0]) return true;
        [[fallthrough]];
    case LOCATION_COMMON_STARTUP:
    case LOCATION_LOCALSERVICE_STARTUP:
    case LOCATION_MACHINE_RUN64:
    case LOCATION_MACHINE_RUN32:
        return !e.OriginalLocation[0];
    case LOCATION_SERVICE:
        return !e.Arguments[0];
    default:
        return false;   // no origin: nothing acts on it anyway
    }
}

// A section name as a save makes it: decimal, without leading zeros.
bool SectionNumber(const std::wstring& name, int& n)
{
    if (name.empty() || name.size() > 9 || (name[0] == L'0' && name.size() > 1)) return false;
    n = 0;
    for (const wchar_t c : name) {
        if (c < L'0' || c > L'9') return false;
        n = n * 10 + (c - L'0');
    }
    return true;
}

// The numbers of a copy's sections from first on, ascending.
bool NumberedSections(CIniHandler& ini, const std::wstring& base, int first, std::vector<int>& numbers)
{
    std::vector<std::wstring> names;
    if (ini.Subsections(base, names) != 1) return false;
    for (const auto& name : names) {
        int n = 0;
        if (SectionNumber(name, n) && n >= first) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return true;
}

// Removes the numbered sections from first on that an earlier, longer list
// left in a copy: a load would read them again, however far they lie.
// Sections of any other name are left alone.
bool EraseSectionsFrom(CIniHandler& ini, const std::wstring& base, int first)
{
    unsigned long count = 0;
    if (ini.CountSubsections(base, count) != 1) return false;
    // The sections 0 to first - 1 were just written: with no more than
    // those, there is nothing to look for.
    if (count <= static_cast<unsigned long>(first)) return true;
    std::vector<int> numbers;
    if (!NumberedSections(ini, base, first, numbers)) return false;
    bool ok = true;
    for (const int n : numbers) ok &= ini.EraseSection(EntrySection(base, n)) == 1;
    return ok;
}

// The copy a load reads, and what "General" holds.
struct CopyChoice {
    int crash = 0;
    int id = 0;
    bool idRead = false;           // "ID" was there and read whole
    int copy = 0;
    bool exists = false;           // the copy exists
    unsigned long sections = 0;    // its subsections
    std::wstring fallback;         // why the load reads another copy than "General" names
};

CopyChoice ChooseCopy(CIniHandler& ini)
{
    CopyChoice c;
    ValueState idState = ValueState::Missing;
    ini.ExchangeInteger(c.crash, kGeneral, kCrashDetect, 0);
    ini.ExchangeInteger(c.id, kGeneral, kId, 0, &idState);
    c.idRead = idState == ValueState::Read;
    const bool named = idState != ValueState::Unreadable && (c.id == 0 || c.id == 1);
    c.copy = !named ? 0 : c.crash == 0 ? c.id : OtherCopy(c.id);
    c.exists = ini.CountSubsections(CopyBase(c.copy), c.sections) == 1;
    // A save into ID was cut short: the other copy is the last complete one,
    // and ID's copy is not to be read, whether the other exists or not.
    if (named && c.crash != 0) return c;
    const int other = OtherCopy(c.copy);
    const bool fallsBack = !c.exists && ini.CountSubsections(CopyBase(other), c.sections) == 1;
    if (named && !fallsBack) return c;
    const std::wstring origin =
        named ? L"\"" + CopyBase(c.copy) + L"\", the copy that \"General\" names, is missing"
              : L"the value \"ID\" in \"General\" names no copy of the list (" +
                    (idState == ValueState::Unreadable ? std::wstring(L"it cannot be read") : std::to_wstring(c.id)) + L")";
    if (fallsBack) {
        c.copy = other;
        c.exists = true;
    }
    c.fallback = std::wstring(L"The managed list of ") + PRODUCT_NAME + L" in HKEY_LOCAL_MACHINE\\" + REGISTRY_KEY +
                 L" is damaged: " + origin + L". The list is read from \"" + CopyBase(c.copy) +
                 L"\"; the next change is saved into the other copy.";
    return c;
}

}  // namespace

int32_t AutoRunData::SaveManagedList()
{
    Lock lock(*m_ManagedLock);
    m_Ini.OpenRead();
    const CopyChoice current = ChooseCopy(m_Ini);
    const int target = OtherCopy(current.copy);
    const std::wstring base = CopyBase(target);

    if (!m_Ini.OpenWrite()) return ERR_STORE_WRITE_FAILED;
    // Until the switch, every load must read the copy the list came from,
    // and not by a fallback that the target copy, once it exists, would end.
    if (!current.exists && m_Ini.CreateSection(CopyBase(current.copy)) != 1) return ERR_STORE_WRITE_FAILED;
    int selector = current.crash == 0 ? current.copy : target;
    if ((!current.idRead || current.id != selector) && m_Ini.ExchangeInteger(selector, kGeneral, kId, 0) != 1)
        return ERR_STORE_WRITE_FAILED;

    bool ok = true;
    int k = 0;
    for (auto& e : m_ManagedList) {
        const std::wstring section = EntrySection(base, k++);
        const auto damaged = m_DamagedEntries.find(&e);
        if (damaged == m_DamagedEntries.end())
            ok &= ExchangeEntry(m_Ini, section, e);
        else   // written back as found; when it could not be read whole, the list cannot be saved
            ok &= damaged->second && m_Ini.WriteSectionValues(section, *damaged->second) == 1;
    }
    // An empty list is a copy too, one that exists: a load must not fall back from it.
    if (k == 0) ok &= m_Ini.CreateSection(base) == 1;
    ok &= EraseSectionsFrom(m_Ini, base, k);
    // The target copy must be complete and durable before anything points at it.
    if (!ok || m_Ini.Flush() != 1) return ERR_STORE_WRITE_FAILED;

    // The switch: one write makes the load read the target copy.
    int zero = 0, targetId = target;
    if (current.crash == 0) {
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
    ClearManaged();
    m_Ini.OpenRead();
    const CopyChoice current = ChooseCopy(m_Ini);
    if (!current.fallback.empty()) ReportEvent(current.fallback);
    const std::wstring base = CopyBase(current.copy);

    // Sections 0, 1, 2, ... until every subsection of the copy is accounted
    // for; past a missing one, the numbered sections that follow it.
    const auto full = [this] { return m_ManagedList.size() >= static_cast<size_t>(MAX_MANAGED_ENTRIES); };
    unsigned long found = 0;
    int n = 0;
    for (; found < current.sections && !full(); ++n) {
        if (!LoadSection(EntrySection(base, n))) break;
        ++found;
    }
    std::vector<int> rest;
    if (found < current.sections && !full()) NumberedSections(m_Ini, base, n + 1, rest);
    for (auto it = rest.begin(); it != rest.end() && !full(); ++it) LoadSection(EntrySection(base, *it));
    // Stored order, numbered afresh: a missing, damaged or repeated Index
    // leaves no entry that cannot be found by its Index.
    RenumberManaged(false);
    return static_cast<int32_t>(m_ManagedList.size());
}

bool AutoRunData::LoadSection(const std::wstring& section)
{
    _AUTORUN_ENTRY_T e;
    FieldStates states;
    states.fill(ValueState::Missing);
    ExchangeEntry(m_Ini, section, e, &states);
    // None of the values: a missing section, or one that holds none of them.
    unsigned long subsections = 0;
    if (std::all_of(states.begin(), states.end(), [](ValueState s) { return s == ValueState::Missing; }) &&
        m_Ini.CountSubsections(section, subsections) != 1)
        return false;
    m_ManagedList.push_back(e);
    if (IsDamagedRead(e, states)) {
        auto& kept = m_DamagedEntries[&m_ManagedList.back()];
        std::vector<cl::StoredValue> values;
        if (m_Ini.ReadSectionValues(section, values) == 1) kept = std::move(values);
        ReportEvent(std::wstring(L"The managed entry stored in HKEY_LOCAL_MACHINE\\") + REGISTRY_KEY + L"\\" + section +
                    L" is damaged: a value it needs is missing, empty or cannot be read. " + PRODUCT_NAME +
                    L" lists it but neither starts, releases nor removes it from its origin, and keeps the "
                    L"section as it is.");
    }
    return true;
}
