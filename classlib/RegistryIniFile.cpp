/*
 * Maps ini-style sections and values onto registry subkeys and values below one opened key,
 * keeping the last section used open and going through it for reads and writes. SectionForWrite
 * pairs the open section with bitmasks of which value names are known to be DWORD or text, so
 * WriteInteger can skip a type query. Those masks come from a WrittenSections record while its
 * stored last-write time still matches the key. LeaveSection stores them back whenever another
 * section is taken, a section is erased, or Flush runs. Every write first spends one unit of a
 * process-wide test budget.
 */
#include "RegistryIniFile.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <vector>

#include "CaseMap.h"

namespace cl {

namespace {
// Writes left before SpendWrite throws; -1, the start value, means no limit. It is shared by every
// object in the process and changed only atomically.
std::atomic<int> g_writeBudget{-1};
}  // namespace

// Looks the name up case-insensitively among the names seen so far, otherwise appending it. The
// index is shared by every section of the store, so a name has the same bit everywhere; after 64
// distinct names, new ones get -1 and stay untracked.
int WrittenSections::Bit(const std::wstring& name)
{
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (_wcsicmp(names_[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    if (names_.size() >= 64) return -1;
    names_.push_back(name);
    return static_cast<int>(names_.size() - 1);
}

// Without memory, a private store supplies name bits and the root check in Open, but remember_ is
// false, so LeaveSection never records into it.
RegistryIniFile::RegistryIniFile(std::wstring keyPath, REGSAM access, WrittenSections* memory)
    : keyPath_(std::move(keyPath)),
      access_(access),
      local_(memory ? nullptr : std::make_unique<WrittenSections>()),
      memory_(memory ? memory : local_.get()),
      remember_(memory != nullptr)
{
}

// A section still in hand here is forgotten, not recorded: anyone may have
// written there since the last write of this object.
RegistryIniFile::~RegistryIniFile() = default;

void RegistryIniFile::SetWriteBudget(int writes) { g_writeBudget = writes; }

bool (*RegistryIniFile::FlushFault)() = nullptr;

void RegistryIniFile::SpendWrite()
{
    // Example: a budget of 2 lets two writes through (2 to 1, 1 to 0) and the third throws. A
    // failed compare_exchange_weak reloads budget, so a racing spend is counted; a negative budget
    // leaves the loop at once.
    int budget = g_writeBudget.load();
    while (budget >= 0) {
        if (budget == 0) throw RegistryError("write budget spent", ERROR_WRITE_FAULT);
        if (g_writeBudget.compare_exchange_weak(budget, budget - 1)) return;
    }
}

void RegistryIniFile::Open(HKEY root, bool create)
{
    // The section in hand is dropped without LeaveSection, so it is not recorded.
    cachedKey_.reset();
    cachedName_.clear();
    key_.reset();
    const REGSAM view = access_ & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    // Only the view bits of access are compared, so objects with different rights on the same key
    // share records; a different root, view or path discards all records.
    if (memory_->root_ != root || memory_->view_ != view || _wcsicmp(memory_->keyPath_.c_str(), keyPath_.c_str()) != 0) {
        memory_->sections_.clear();
        memory_->root_ = root;
        memory_->view_ = view;
        memory_->keyPath_ = keyPath_;
    }
    // The result codes are not checked; a failed call leaves key_ empty, which SectionForRead and
    // SectionForWrite test.
    if (create)
        RegCreateKeyExW(root, keyPath_.c_str(), 0, nullptr, 0, access_, nullptr, key_.put(), nullptr);
    else
        RegOpenKeyExW(root, keyPath_.c_str(), 0, access_, key_.put());
}

HKEY RegistryIniFile::SectionForRead(const std::wstring& section)
{
    if (!key_) return nullptr;
    // A cached key serves reads whether it was opened for reading or for writing.
    if (cachedKey_ && cachedName_ == section) return cachedKey_.get();
    UniqueKey k;
    if (RegOpenKeyExW(key_.get(), section.c_str(), 0, access_, k.put()) != ERROR_SUCCESS) return nullptr;
    // Runs only after the new section opened: a missing section leaves the cached one, and its
    // record, as they were.
    LeaveSection();
    cachedKey_ = std::move(k);
    cachedName_ = section;
    cachedForWrite_ = false;
    return cachedKey_.get();
}

HKEY RegistryIniFile::SectionForWrite(const std::wstring& section)
{
    if (!key_) throw RegistryError("key not open", ERROR_INVALID_HANDLE);
    // A key cached for reading is opened again through RegCreateKeyExW, so the masks get set up.
    if (cachedKey_ && cachedForWrite_ && cachedName_ == section) return cachedKey_.get();
    UniqueKey k;
    DWORD disposition = 0;
    LONG rc =
        RegCreateKeyExW(key_.get(), section.c_str(), 0, nullptr, 0, access_, nullptr, k.put(), &disposition);
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot create section", rc);
    LeaveSection();
    // Masks start empty for an existing section. A key just created holds no values, so complete_
    // lets Known answer Absent for any name.
    numbers_ = texts_ = 0;
    complete_ = disposition == REG_CREATED_NEW_KEY;
    const auto known = memory_->sections_.find(section);
    if (known != memory_->sections_.end()) {
        // What an earlier writer left holds while nobody has written here since.
        FILETIME lastWrite{};
        // A newly created key ignores any record: an earlier key of that name was gone when it was
        // created.
        if (!complete_ &&
            RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &lastWrite) == ERROR_SUCCESS &&
            CompareFileTime(&lastWrite, &known->second.lastWrite) == 0) {
            numbers_ = known->second.numbers;
            texts_ = known->second.texts;
            complete_ = known->second.complete;
        }
        memory_->sections_.erase(known);   // recorded again when left
    }
    cachedKey_ = std::move(k);
    cachedName_ = section;
    cachedForWrite_ = true;
    return cachedKey_.get();
}

void RegistryIniFile::LeaveSection() noexcept
{
    // Sections opened for reading, and stores without remember_, are never recorded.
    if (!remember_ || !cachedKey_ || !cachedForWrite_) return;
    try {
        FILETIME lastWrite{};
        // The time is taken right after this object's last write, so a later writer finds it equal
        // only if nobody wrote since. A failed map insertion is swallowed to keep noexcept.
        if (RegQueryInfoKeyW(cachedKey_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &lastWrite) == ERROR_SUCCESS)
            memory_->sections_[cachedName_] = WrittenSections::Section{lastWrite, numbers_, texts_, complete_};
    } catch (const std::exception&) {
        // Not recorded: the next writer queries the types again.
    }
}

RegistryIniFile::Stored RegistryIniFile::Known(const std::wstring& name)
{
    // Example: with complete_ set and neither bit set, a name gives Absent and WriteInteger writes
    // a DWORD with no query; with complete_ clear, it gives Unknown.
    const int bit = memory_->Bit(name);
    if (bit < 0) return Stored::Unknown;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    if (texts_ & mask) return Stored::Text;
    if (numbers_ & mask) return Stored::Number;
    return complete_ ? Stored::Absent : Stored::Unknown;
}

void RegistryIniFile::Wrote(const std::wstring& name, bool asText)
{
    const int bit = memory_->Bit(name);
    if (bit < 0) return;
    // Setting one mask and clearing the other keeps a name in at most one of them, since a write
    // replaces the value's type.
    const std::uint64_t mask = std::uint64_t{1} << bit;
    (asText ? texts_ : numbers_) |= mask;
    (asText ? numbers_ : texts_) &= ~mask;
}

int RegistryIniFile::ReadInteger(const std::wstring& section, const std::wstring& name, int def, ValueState* state)
{
    const auto found = [state](ValueState s) {
        if (state) *state = s;
    };
    // Stays Missing when the section or value is absent; def is returned then.
    found(ValueState::Missing);
    HKEY k = SectionForRead(section);
    if (!k) return def;
    // One query in the usual case: the DWORD is read straight into place.
    DWORD type = 0, v = 0, size = sizeof(v);
    // A string longer than four bytes gives ERROR_MORE_DATA with the type filled in, which is
    // enough to choose the text path.
    LONG rc = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return def;
    found(ValueState::Unreadable);   // until it has been read whole
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) throw RegistryError("cannot read value", rc);
    // The text is read whole through ReadString on the cached section. Example: "42" gives 42 and
    // Read; "4x" fails ParseDecimal, so def returns with state Unreadable.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::int32_t parsed = def;
        ValueState text = ValueState::Missing;
        if (!ParseDecimal(ReadString(section, name, L"", &text).c_str(), parsed)) return def;
        found(text);
        return parsed;
    }
    // ERROR_MORE_DATA here means a non-text value longer than four bytes, such as a REG_QWORD.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD))
        throw RegistryError("value is no integer", ERROR_INVALID_DATA);
    found(ValueState::Read);
    // The stored bits come back as they are: 0xFFFFFFFF, written by WriteInteger(-1), reads as -1.
    return static_cast<int>(v);
}

std::wstring RegistryIniFile::ReadString(const std::wstring& section, const std::wstring& name,
                                         const std::wstring& def, ValueState* state)
{
    if (state) *state = ValueState::Missing;
    HKEY k = SectionForRead(section);
    if (!k) return def;
    // One query in the usual case: most values fit the buffer on the stack.
    // A longer one is read again into a buffer of the size the query named.
    wchar_t small[256];
    std::vector<wchar_t> large;
    wchar_t* buf = small;
    // Example: 255 units offer 510 bytes; a 600-byte value gives ERROR_MORE_DATA with size 600, so
    // large gets 302 units and the retry offers 602 bytes.
    DWORD capacity = static_cast<DWORD>(std::size(small)) - 1;   // one kept for the terminator
    for (;;) {
        DWORD type = 0, size = capacity * sizeof(wchar_t);
        LONG rc = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        if (rc == ERROR_FILE_NOT_FOUND) return def;
        if (state) *state = ValueState::Unreadable;
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) throw RegistryError("cannot read value", rc);
        if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("value is no string", ERROR_INVALID_DATA);
        if (rc == ERROR_SUCCESS) {
            // units never exceeds capacity, so the terminator always fits the slot kept for it.
            const DWORD units = size / sizeof(wchar_t);
            buf[units] = L'\0';   // stored text need not end in one
            std::wstring text(buf);
            // Anything but NULs after the first NUL, or half a character,
            // means the text read is not all the value holds.
            bool whole = size % sizeof(wchar_t) == 0;
            // Example: "ab\0\0" counts as whole; "ab\0c" returns "ab" with state Unreadable.
            for (DWORD i = static_cast<DWORD>(text.size()); whole && i < units; ++i) whole = buf[i] == L'\0';
            if (state && whole) *state = ValueState::Read;
            return text;
        }
        large.assign(size / sizeof(wchar_t) + 2, L'\0');   // may have grown since: loop
        buf = large.data();
        capacity = static_cast<DWORD>(large.size()) - 1;
    }
}

UniqueKey RegistryIniFile::OpenSection(const std::wstring& section)
{
    UniqueKey k;
    // Unlike SectionForRead, this leaves the cache and the records alone; the handle closes with
    // the returned object.
    if (key_) RegOpenKeyExW(key_.get(), section.c_str(), 0, access_, k.put());
    return k;
}

std::vector<StoredValue> RegistryIniFile::ReadValues(const std::wstring& section)
{
    std::vector<StoredValue> values;
    const UniqueKey k = OpenSection(section);
    if (!k) return values;
    // The longest name comes in characters without its NUL, the longest data in bytes.
    DWORD nameCapacity = 0, dataCapacity = 0;
    bool sized = false;
    int resized = 0;   // for the value at hand: one that keeps growing is not chased for ever
    for (DWORD i = 0;;) {
        if (!sized) {
            // The longest name and data now; a value that grows after is sized again.
            const DWORD needed = dataCapacity;
            const LONG rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             &nameCapacity, &dataCapacity, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) throw RegistryError("cannot read section", rc);
            // A size learnt from an ERROR_MORE_DATA reply is kept even when the key reports a
            // smaller maximum.
            dataCapacity = std::max(dataCapacity, needed);
            sized = true;
        }
        StoredValue v;
        std::vector<wchar_t> name(nameCapacity + 1);
        v.data.resize(dataCapacity + 1);   // never empty: a null buffer would ask for no data
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(v.data.size());
        const LONG rc = RegEnumValueW(k.get(), i, name.data(), &nameLength, nullptr, &v.type, v.data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) return values;
        // i is not advanced, so the same value is asked for again; after seven resizes the eighth
        // ERROR_MORE_DATA is thrown.
        if (rc == ERROR_MORE_DATA && ++resized < 8) {
            sized = false;
            dataCapacity = std::max(dataCapacity, size);
            continue;
        }
        if (rc != ERROR_SUCCESS) throw RegistryError("cannot read section", rc);
        v.name.assign(name.data(), nameLength);
        // size now holds the bytes actually returned.
        v.data.resize(size);
        values.push_back(std::move(v));
        resized = 0;
        ++i;
    }
}

bool RegistryIniFile::CountSubsections(const std::wstring& section, DWORD& count)
{
    const UniqueKey k = OpenSection(section);
    if (!k) return false;
    const LONG rc =
        RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot count subsections", rc);
    return true;
}

std::vector<std::wstring> RegistryIniFile::Subsections(const std::wstring& section)
{
    std::vector<std::wstring> names;
    const UniqueKey k = OpenSection(section);
    if (!k) return names;
    wchar_t name[256];   // the longest key name the registry allows, and its NUL
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG rc = RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return names;
        if (rc != ERROR_SUCCESS) throw RegistryError("cannot list subsections", rc);
        names.emplace_back(name, length);
    }
}

bool RegistryIniFile::LastWritten(const std::wstring& section, FILETIME& newest)
{
    const UniqueKey k = OpenSection(section);
    if (!k) return false;
    // The section's own time seeds the maximum; each direct subkey's time replaces it when newer,
    // and deeper levels are not visited.
    LONG rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &newest);
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot read section", rc);
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(std::size(name));
        FILETIME written{};
        rc = RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, &written);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc != ERROR_SUCCESS) throw RegistryError("cannot list subsections", rc);
        if (CompareFileTime(&written, &newest) > 0) newest = written;
    }
}

void RegistryIniFile::WriteInteger(const std::wstring& section, const std::wstring& name, int value)
{
    HKEY k = SectionForWrite(section);
    const Stored stored = Known(name);
    DWORD type = 0;
    // Text, or Unknown with a stored REG_SZ, goes through WriteString, which spends its own write;
    // Number and Absent write the DWORD without a query.
    if (stored == Stored::Text ||
        (stored == Stored::Unknown && RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_SZ)) {
        WriteString(section, name, std::to_wstring(value));
        return;
    }
    SpendWrite();
    DWORD v = static_cast<DWORD>(value);
    LONG rc = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
    Wrote(name, false);
}

void RegistryIniFile::WriteString(const std::wstring& section, const std::wstring& name,
                                  const std::wstring& value)
{
    HKEY k = SectionForWrite(section);
    SpendWrite();
    // The size counts the terminator: "abc" is written as 8 bytes.
    LONG rc = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
    Wrote(name, true);
}

void RegistryIniFile::WriteValue(const std::wstring& section, const StoredValue& value)
{
    HKEY k = SectionForWrite(section);
    SpendWrite();
    // Empty data passes a null pointer with size zero.
    LONG rc = RegSetValueExW(k, value.name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                             static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
    // Of the types, an integer write cares only whether this one is REG_SZ.
    Wrote(value.name, value.type == REG_SZ);
}

void RegistryIniFile::CreateSection(const std::wstring& section)
{
    // The budget is spent even when the section exists and nothing changes.
    SpendWrite();
    SectionForWrite(section);
}

void RegistryIniFile::MarkWritten(const std::wstring& section)
{
    // Writing a value with the bytes it holds need not change the key's time
    // (Wine leaves it), but a new value and its deletion do.
    static const wchar_t kMark[] = L"LumvikWriteMark";
    HKEY k = SectionForWrite(section);
    const DWORD zero = 0;
    // Two writes are spent, so a budget of 1 sets the value and then throws before deleting it.
    SpendWrite();
    LONG rc = RegSetValueExW(k, kMark, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
    SpendWrite();
    rc = RegDeleteValueW(k, kMark);
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot delete value", rc);
}

void RegistryIniFile::EraseSection(const std::wstring& section)
{
    if (!key_) throw RegistryError("key not open", ERROR_INVALID_HANDLE);
    // The section in hand is recorded and closed; if it is the one erased, its record goes just
    // below.
    LeaveSection();
    cachedKey_.reset();
    cachedName_.clear();
    // What was known of the section and of those below it is gone with them.
    auto& sections = memory_->sections_;
    sections.erase(section);
    // Case-insensitively, records of deeper sections sort right after lower_bound(below): erasing
    // "A" removes "a\b" but not "AB".
    const std::wstring below = section + L"\\";
    for (auto it = sections.lower_bound(below);
         it != sections.end() && _wcsnicmp(it->first.c_str(), below.c_str(), below.size()) == 0;)
        it = sections.erase(it);
    // Records are forgotten before the budget is checked, so a failed erase still drops them.
    SpendWrite();
    LONG rc = RegDeleteTreeW(key_.get(), section.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return;
    throw RegistryError("cannot erase section", rc);
}

void RegistryIniFile::Flush()
{
    // A flush ends the writes: the section in hand is recorded now, right
    // after its last write, not whenever this object happens to go.
    LeaveSection();
    cachedKey_.reset();
    cachedName_.clear();
    if (!key_) return;
    // FlushFault is asked only when a key is open.
    if (FlushFault && FlushFault()) throw RegistryError("flush failed", ERROR_WRITE_FAULT);
    LONG rc = RegFlushKey(key_.get());
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot flush", rc);
}

}  // namespace cl
