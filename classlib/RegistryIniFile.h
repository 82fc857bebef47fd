#pragma once
// Ini-style access to one registry key: a section is a subkey (it may hold a
// backslash and so name a deeper one), a key within a section is a value.
// Failures are reported as RegistryError exceptions.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unique.h"

namespace cl {

// What a read found: no such value (or section), a value read whole, or a
// value that is there but cannot be taken as asked: another type, decimal
// text that is no number, text with a NUL inside it or half a character.
enum class ValueState { Missing, Read, Unreadable };

// One value exactly as stored.
struct StoredValue {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class RegistryError : public std::runtime_error {
public:
    RegistryError(const char* what, LONG code) : std::runtime_error(what), code_(code) {}
    LONG code() const { return code_; }
private:
    LONG code_;
};

// What the writers of one key learnt of the sections they wrote, kept by
// their owner from one open of the key to the next: each section's last-write
// time read right after the writer's own last write there (when it moves on
// to another section or flushes; a section still in hand when the writer goes
// is forgotten), and which value names they left as numbers or as text. A
// later writer trusts those types only while the section's last-write time is
// unchanged, that is while nobody has written there since, and then needs no
// type query before an integer write. An edit made within the same tick of
// the registry's clock as the last write to that section goes unseen; it
// races with that write anyway. One writer at a time.
class WrittenSections {
public:
    WrittenSections() = default;
    WrittenSections(const WrittenSections&) = delete;
    WrittenSections& operator=(const WrittenSections&) = delete;

private:
    friend class RegistryIniFile;
    struct NoCaseLess {
        bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
    };
    struct Section {
        FILETIME lastWrite;
        std::uint64_t numbers;   // bits of names_ left as REG_DWORD
        std::uint64_t texts;     // bits of names_ left as REG_SZ
        bool complete;           // created by a writer: it holds no other values
    };
    // Which name a bit stands for; -1 once every bit is taken.
    int Bit(const std::wstring& name);

    HKEY root_ = nullptr;   // the key the sections lie in
    std::wstring keyPath_;
    REGSAM view_ = 0;
    std::vector<std::wstring> names_;
    std::map<std::wstring, Section, NoCaseLess> sections_;
};

class RegistryIniFile {
public:
    // keyPath lies below a root chosen with Open; access carries the rights and
    // any registry-view flag, and is used for every key the object opens.
    // memory, when given, outlives the object and lets later objects on the
    // same key skip type queries in the sections this one writes.
    RegistryIniFile(std::wstring keyPath, REGSAM access, WrittenSections* memory = nullptr);
    ~RegistryIniFile();
    RegistryIniFile(RegistryIniFile&&) = default;
    RegistryIniFile& operator=(RegistryIniFile&&) = delete;

    // Opens keyPath below root, creating it when asked. A key that cannot be
    // opened is not an error here: reads then give their defaults and writes fail.
    void Open(HKEY root, bool create);
    bool IsOpen() const { return static_cast<bool>(key_); }

    // Integers also read from REG_SZ decimal text (the default when it is no number).
    // state, when given, tells what the read found; a value of another type
    // throws all the same.
    int ReadInteger(const std::wstring& section, const std::wstring& name, int def, ValueState* state = nullptr);
    std::wstring ReadString(const std::wstring& section, const std::wstring& name,
                            const std::wstring& def, ValueState* state = nullptr);
    // Every value of a section as stored, in the registry's order; none when
    // the section is missing.
    std::vector<StoredValue> ReadValues(const std::wstring& section);
    // Whether the section exists, and how many subsections it has.
    bool CountSubsections(const std::wstring& section, DWORD& count);
    // The names of a section's subsections; none when it is missing.
    std::vector<std::wstring> Subsections(const std::wstring& section);
    // The newest last-write time of a section and of its subsections (a
    // value written into a subsection changes that one's time only); false
    // when the section is missing.
    bool LastWritten(const std::wstring& section, FILETIME& newest);
    // An integer written over an existing REG_SZ value is written as decimal text.
    void WriteInteger(const std::wstring& section, const std::wstring& name, int value);
    void WriteString(const std::wstring& section, const std::wstring& name,
                     const std::wstring& value);
    // Writes a value with the type and bytes given.
    void WriteValue(const std::wstring& section, const StoredValue& value);
    // Creates the section when it is missing.
    void CreateSection(const std::wstring& section);
    // Creates the section when it is missing and gives it the time of now as
    // its last-write time, leaving its values as they were.
    void MarkWritten(const std::wstring& section);
    // Deletes the section's subkey with everything below it; a missing one is no error.
    void EraseSection(const std::wstring& section);
    // Makes the writes so far durable before the caller goes on. Call it
    // right after the last write: what the section in hand holds is recorded then.
    void Flush();

    // Test seam: after this many further writes (values and erasures) every
    // write fails, as if the process had died there. -1: no limit.
    static void SetWriteBudget(int writes);
    // Test seam: asked before each flush; when it answers true, that flush
    // fails. Null outside tests.
    static bool (*FlushFault)();

private:
    HKEY SectionForRead(const std::wstring& section);
    HKEY SectionForWrite(const std::wstring& section);
    static void SpendWrite();
    // What value name of the cached write section is known to be, without a
    // query; Unknown where it may be anything.
    enum class Stored { Unknown, Absent, Number, Text };
    Stored Known(const std::wstring& name);
    void Wrote(const std::wstring& name, bool asText);
    // The section opened on its own (not the cached one), or null when missing.
    UniqueKey OpenSection(const std::wstring& section);
    // Records in memory_ what the cached write section holds; only right
    // after the last write there.
    void LeaveSection() noexcept;

    std::wstring keyPath_;
    REGSAM access_;
    UniqueKey key_;
    std::wstring cachedName_;   // the section whose key is kept open
    UniqueKey cachedKey_;
    bool cachedForWrite_ = false;
    std::unique_ptr<WrittenSections> local_;   // names only, when no memory was given
    WrittenSections* memory_;
    bool remember_;
    // Of the cached write section: the names known as numbers and as text,
    // and whether it holds nothing else.
    std::uint64_t numbers_ = 0;
    std::uint64_t texts_ = 0;
    bool complete_ = false;
};

}  // namespace cl
