// AutoRunData: the double-buffered registry store of the managed list.
//
// "General" holds "CrashDetect" and "ID" (a missing "CrashDetect" reads as
// 0). A load reads copy ID; after a save cut short that had set CrashDetect
// (as earlier builds did), the other copy. The copy so named is current even
// when it is missing: earlier builds saved an empty list without making a
// copy. An ID that names no copy (missing, unreadable, not 0 or 1) reads the
// copy written last, by the registry's last-write times, or the one copy
// that exists; it is reported, except that a store without ID and without
// copy 1 reads copy 0, as every build has. A save writes the copy that the
// load did not read, marks it written, makes it durable, and only then
// switches to it with a single value write, so a save cut short at any point
// leaves the copy the list was read from current. Once that write is done
// the save is committed.
//
// A load reads the numbered sections of its copy in order, past missing
// ones, up to a run of 200 missing numbers: the store's first design erased
// that many after its list's end, so what lies beyond is what it meant to
// erase. The entries are numbered in stored order. A section without any
// value is no entry. An entry whose section lacks a value the entry is
// identified, started or put back by, or holds one that cannot be read, or
// that names a Startup item without a name, is damaged: it is listed, but
// nothing acts on it, and every save writes its section back exactly as it
// was found. Sections past the 2000th entry are not loaded (one warning says
// how many); every save writes them back as found after the list.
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
// The section numbers that the store's first design erased after its list.
constexpr int kErasedAfterList = 200;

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
// origin, not empty, as a scan never leaves it. Only the Index (the position
// gives it), the Vendor, OriginalParam and the option numbers may be missing:
// they load their defaults. An empty Key names a Run key's default value or a
// service without a display name; only a Startup item must have a name.
bool IsDamagedRead(const AutoRunData::_AUTORUN_ENTRY_T& e, const FieldStates& states)
{
    for (int f = kLocation; f < kFieldCount; ++f)
        if (states[f] == ValueState::Unreadable) return true;
    for (int f : {kLocation, kKey, kCommand, kWorkingDir, kUserID, kArguments, kOriginalLocation})
        if (states[f] == ValueState::Missing) return true;
    switch (e.Location) {
    case LOCATION_USER_STARTUP:
        if (!e.UserID[0]) return true;
        [[fallthrough]];
    case LOCATION_COMMON_STARTUP:
    case LOCATION_LOCALSERVICE_STARTUP:
        return !e.Key[0] || !e.OriginalLocation[0];
    case LOCATION_USER_RUN64:
    case LOCATION_USER_RUN32:
        if (!e.UserID[0]) return true;
        [[fallthrough]];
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
    unsigned long sections = 0;    // the copy's subsections
    std::wstring fallback;         // why the load reads a copy that "ID" does not name
};

// The copy written last: the newest time of a copy's key and its sections.
// A save marks its copy, since the sections it writes again unchanged may
// keep their time; earlier builds did not. Copy 0 when the times are equal.
int CopyWrittenLast(CIniHandler& ini)
{
    FILETIME written[2] = {};
    for (const int copy : {0, 1}) ini.LastWritten(CopyBase(copy), written[copy]);
    return CompareFileTime(&written[1], &written[0]) > 0 ? 1 : 0;
}

CopyChoice ChooseCopy(CIniHandler& ini)
{
    CopyChoice c;
    ValueState idState = ValueState::Missing;
    ini.ExchangeInteger(c.crash, kGeneral, kCrashDetect, 0);
    ini.ExchangeInteger(c.id, kGeneral, kId, 0, &idState);
    c.idRead = idState == ValueState::Read;
    if (c.idRead && (c.id == 0 || c.id == 1)) {
        // After a save into ID that was cut short, the other copy is the
        // last complete one. The copy so named is read even when missing:
        // earlier builds saved an empty list without making a copy.
        c.copy = c.crash == 0 ? c.id : OtherCopy(c.id);
        ini.CountSubsections(CopyBase(c.copy), c.sections);
        return c;
    }
    unsigned long sections[2] = {};
    const bool exists[2] = {ini.CountSubsections(CopyBase(0), sections[0]) == 1,
                            ini.CountSubsections(CopyBase(1), sections[1]) == 1};
    const bool both = exists[0] && exists[1];
    c.copy = both ? CopyWrittenLast(ini) : exists[1] ? 1 : 0;
    c.sections = sections[c.copy];
    // Without "ID", copy 0 or nothing stored yet, as every build reads it.
    if (idState == ValueState::Missing && !exists[1]) return c;
    const std::wstring why = idState == ValueState::Missing      ? std::wstring(L"it is missing")
                             : idState == ValueState::Unreadable ? std::wstring(L"it cannot be read")
                                                                 : std::to_wstring(c.id);
    c.fallback = std::wstring(L"The managed list of ") + PRODUCT_NAME + L" in HKEY_LOCAL_MACHINE\\" + REGISTRY_KEY +
                 L" is damaged: the value \"ID\" in \"General\" names no copy of the list (" + why +
                 L"). The list is read from \"" + CopyBase(c.copy) + (both ? L"\", the copy written last" : L"\"") +
                 L"; the next change is saved into the other copy.";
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
    // Until the switch, every load must read the copy the list came from:
    // where "ID" did not name it, it does from now on.
    int selector = current.crash == 0 ? current.copy : target;
    if ((!current.idRead || current.id != selector) && m_Ini.ExchangeInteger(selector, kGeneral, kId, 0) != 1)
        return ERR_STORE_WRITE_FAILED;

    // A section kept as found is written back so; when it could not be read
    // whole, the list cannot be saved.
    const auto writeBack = [this](const std::wstring& section, const auto& values) {
        return values && m_Ini.WriteSectionValues(section, *values) == 1;
    };
    bool ok = true;
    int k = 0;
    for (auto& e : m_ManagedList) {
        const std::wstring section = EntrySection(base, k++);
        const auto damaged = m_DamagedEntries.find(&e);
        ok &= damaged == m_DamagedEntries.end() ? ExchangeEntry(m_Ini, section, e) : writeBack(section, damaged->second);
    }
    // What lies past the 2000th entry follows the list.
    for (const auto& values : m_UnloadedSections) ok &= writeBack(EntrySection(base, k++), values);
    // Marked written, and so made for an empty list: a load whose "ID" names
    // no copy reads the copy written last.
    ok &= m_Ini.MarkWritten(base) == 1;
    ok &= EraseSectionsFrom(m_Ini, base, k);
    // "CrashDetect" 0 reads as a missing one does: made to exist before the
    // switch, so that the switch stays one write and no write after it can fail.
    int zero = 0;
    if (current.crash == 0) ok &= m_Ini.ExchangeInteger(zero, kGeneral, kCrashDetect, 0) == 1;
    // The target copy must be complete and durable before anything points at it.
    if (!ok || m_Ini.Flush() != 1) return ERR_STORE_WRITE_FAILED;

    // The switch: one write makes the load read the target copy.
    int targetId = target;
    if (current.crash == 0 ? m_Ini.ExchangeInteger(targetId, kGeneral, kId, 0) != 1
                           : m_Ini.ExchangeInteger(zero, kGeneral, kCrashDetect, 0) != 1)
        return ERR_STORE_WRITE_FAILED;
    // Committed: every later load reads the new list, so nothing may be undone
    // now. A failed flush leaves the switch to the registry's own lazy write:
    // a power loss before it brings back the last complete copy, never a torn
    // one. The change is kept; the event log tells that it may not last.
    if (m_Ini.Flush() != 1)
        ReportEvent(std::wstring(L"A change of the managed list of ") + PRODUCT_NAME +
                    L" could not be made durable in HKEY_LOCAL_MACHINE\\" + REGISTRY_KEY +
                    L". It is in effect; after a power loss the list may come back as it was before the change.");
    return 0;
}

int32_t AutoRunData::ServiceLoadManagedList()
{
    Lock lock(*m_ManagedLock);
    ClearManaged();
    m_UnloadedSections.clear();
    m_Ini.OpenRead();
    const CopyChoice current = ChooseCopy(m_Ini);
    if (!current.fallback.empty()) ReportEvent(current.fallback);
    const std::wstring base = CopyBase(current.copy);

    // Sections 0, 1, 2, ... until every subsection of the copy is accounted
    // for, or one is missing, or the list is full.
    const auto full = [this] { return m_ManagedList.size() >= static_cast<size_t>(MAX_MANAGED_ENTRIES); };
    unsigned long found = 0;
    int n = 0;
    for (; found < current.sections && !full(); ++n) {
        if (!LoadSection(EntrySection(base, n))) break;
        ++found;
    }
    // Then the numbered sections that follow, up to a run of missing numbers
    // as long as the store's first design erased after its list. Once the
    // list is full, each is kept as found.
    if (found < current.sections) {
        std::vector<int> rest;
        NumberedSections(m_Ini, base, n, rest);
        int last = n - 1;
        for (const int k : rest) {
            if (k - last > kErasedAfterList) break;
            last = k;
            const std::wstring section = EntrySection(base, k);
            std::vector<cl::StoredValue> values;
            if (!full())
                LoadSection(section);
            else if (m_Ini.ReadSectionValues(section, values) != 1)
                m_UnloadedSections.emplace_back();   // blocks every save rather than lose it
            else if (!values.empty())
                m_UnloadedSections.emplace_back(std::move(values));
        }
    }
    if (!m_UnloadedSections.empty())
        ReportEvent(std::wstring(L"The managed list of ") + PRODUCT_NAME + L" in HKEY_LOCAL_MACHINE\\" + REGISTRY_KEY +
                    L"\\" + base + L" holds " + std::to_wstring(m_UnloadedSections.size()) + L" entries past the " +
                    std::to_wstring(MAX_MANAGED_ENTRIES) +
                    L" it can manage. They are not loaded and nothing acts on them; every save keeps them as they "
                    L"are, after the list.");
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
    // One without any value at all holds nothing to keep.
    if (std::all_of(states.begin(), states.end(), [](ValueState s) { return s == ValueState::Missing; })) {
        unsigned long subsections = 0;
        if (m_Ini.CountSubsections(section, subsections) != 1) return false;
        std::vector<cl::StoredValue> values;
        if (m_Ini.ReadSectionValues(section, values) == 1 && values.empty()) return true;
    }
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
