#pragma once
// Ini-style access to one registry key: a section is a subkey (it may hold a
// backslash and so name a deeper one), a key within a section is a value.
// Failures are reported as RegistryError exceptions.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Unique.h"

namespace cl {

class RegistryError : public std::runtime_error {
public:
    RegistryError(const char* what, LONG code) : std::runtime_error(what), code_(code) {}
    LONG code() const { return code_; }
private:
    LONG code_;
};

class RegistryIniFile {
public:
    // keyPath lies below a root chosen with Open; access carries the rights and
    // any registry-view flag, and is used for every key the object opens.
    RegistryIniFile(std::wstring keyPath, REGSAM access);

    // Opens keyPath below root, creating it when asked. A key that cannot be
    // opened is not an error here: reads then give their defaults and writes fail.
    void Open(HKEY root, bool create);
    bool IsOpen() const { return static_cast<bool>(key_); }

    // Integers also read from REG_SZ decimal text (the default when it is no number).
    int ReadInteger(const std::wstring& section, const std::wstring& name, int def);
    std::wstring ReadString(const std::wstring& section, const std::wstring& name,
                            const std::wstring& def);
    // An integer written over an existing REG_SZ value is written as decimal text.
    void WriteInteger(const std::wstring& section, const std::wstring& name, int value);
    void WriteString(const std::wstring& section, const std::wstring& name,
                     const std::wstring& value);
    // Deletes the section's subkey with everything below it; a missing one is no error.
    void EraseSection(const std::wstring& section);
    // Makes the writes so far durable before the caller goes on.
    void Flush();

    // Test seam: after this many further writes (values and erasures) every
    // write fails, as if the process had died there. -1: no limit.
    static void SetWriteBudget(int writes);

private:
    HKEY SectionForRead(const std::wstring& section);
    HKEY SectionForWrite(const std::wstring& section);
    static void SpendWrite();
    // Whether value name of the cached write section may exist as REG_SZ;
    // false only where it cannot exist yet, which spares the type query.
    bool MayHoldText(const std::wstring& name) const;

    std::wstring keyPath_;
    REGSAM access_;
    UniqueKey key_;
    std::wstring cachedName_;   // the section whose key is kept open
    UniqueKey cachedKey_;
    bool cachedForWrite_ = false;
    bool cachedCreated_ = false;              // the cached section was created empty by this object
    std::vector<std::wstring> textWritten_;   // names written as text since it was created
};

}  // namespace cl
