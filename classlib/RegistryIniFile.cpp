#include "RegistryIniFile.h"

#include <atomic>
#include <cwchar>
#include <iterator>
#include <vector>

#include "CaseMap.h"

namespace cl {

namespace {
std::atomic<int> g_writeBudget{-1};
}  // namespace

RegistryIniFile::RegistryIniFile(std::wstring keyPath, REGSAM access)
    : keyPath_(std::move(keyPath)), access_(access)
{
}

void RegistryIniFile::SetWriteBudget(int writes) { g_writeBudget = writes; }

void RegistryIniFile::SpendWrite()
{
    int budget = g_writeBudget.load();
    while (budget >= 0) {
        if (budget == 0) throw RegistryError("write budget spent", ERROR_WRITE_FAULT);
        if (g_writeBudget.compare_exchange_weak(budget, budget - 1)) return;
    }
}

void RegistryIniFile::Open(HKEY root, bool create)
{
    cachedKey_.reset();
    cachedName_.clear();
    key_.reset();
    if (create)
        RegCreateKeyExW(root, keyPath_.c_str(), 0, nullptr, 0, access_, nullptr, key_.put(), nullptr);
    else
        RegOpenKeyExW(root, keyPath_.c_str(), 0, access_, key_.put());
}

HKEY RegistryIniFile::SectionForRead(const std::wstring& section)
{
    if (!key_) return nullptr;
    if (cachedKey_ && cachedName_ == section) return cachedKey_.get();
    UniqueKey k;
    if (RegOpenKeyExW(key_.get(), section.c_str(), 0, access_, k.put()) != ERROR_SUCCESS) return nullptr;
    cachedKey_ = std::move(k);
    cachedName_ = section;
    cachedForWrite_ = false;
    return cachedKey_.get();
}

HKEY RegistryIniFile::SectionForWrite(const std::wstring& section)
{
    if (!key_) throw RegistryError("key not open", ERROR_INVALID_HANDLE);
    if (cachedKey_ && cachedForWrite_ && cachedName_ == section) return cachedKey_.get();
    UniqueKey k;
    DWORD disposition = 0;
    LONG rc =
        RegCreateKeyExW(key_.get(), section.c_str(), 0, nullptr, 0, access_, nullptr, k.put(), &disposition);
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot create section", rc);
    cachedKey_ = std::move(k);
    cachedName_ = section;
    cachedForWrite_ = true;
    cachedCreated_ = disposition == REG_CREATED_NEW_KEY;
    textWritten_.clear();
    return cachedKey_.get();
}

int RegistryIniFile::ReadInteger(const std::wstring& section, const std::wstring& name, int def)
{
    HKEY k = SectionForRead(section);
    if (!k) return def;
    // One query in the usual case: the DWORD is read straight into place.
    DWORD type = 0, v = 0, size = sizeof(v);
    LONG rc = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return def;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) throw RegistryError("cannot read value", rc);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::int32_t parsed = def;
        return ParseDecimal(ReadString(section, name, L"").c_str(), parsed) ? parsed : def;
    }
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD))
        throw RegistryError("value is no integer", ERROR_INVALID_DATA);
    return static_cast<int>(v);
}

std::wstring RegistryIniFile::ReadString(const std::wstring& section, const std::wstring& name,
                                         const std::wstring& def)
{
    HKEY k = SectionForRead(section);
    if (!k) return def;
    // One query in the usual case: most values fit the buffer on the stack.
    // A longer one is read again into a buffer of the size the query named.
    wchar_t small[256];
    std::vector<wchar_t> large;
    wchar_t* buf = small;
    DWORD capacity = static_cast<DWORD>(std::size(small)) - 1;   // one kept for the terminator
    for (;;) {
        DWORD type = 0, size = capacity * sizeof(wchar_t);
        LONG rc = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        if (rc == ERROR_FILE_NOT_FOUND) return def;
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) throw RegistryError("cannot read value", rc);
        if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError("value is no string", ERROR_INVALID_DATA);
        if (rc == ERROR_SUCCESS) {
            buf[size / sizeof(wchar_t)] = L'\0';   // stored text need not end in one
            return std::wstring(buf);
        }
        large.assign(size / sizeof(wchar_t) + 2, L'\0');   // may have grown since: loop
        buf = large.data();
        capacity = static_cast<DWORD>(large.size()) - 1;
    }
}

void RegistryIniFile::WriteInteger(const std::wstring& section, const std::wstring& name, int value)
{
    HKEY k = SectionForWrite(section);
    DWORD type = 0;
    if (MayHoldText(name) && RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
        type == REG_SZ) {
        WriteString(section, name, std::to_wstring(value));
        return;
    }
    SpendWrite();
    DWORD v = static_cast<DWORD>(value);
    LONG rc = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
}

void RegistryIniFile::WriteString(const std::wstring& section, const std::wstring& name,
                                  const std::wstring& value)
{
    HKEY k = SectionForWrite(section);
    SpendWrite();
    LONG rc = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot write value", rc);
    if (!MayHoldText(name)) textWritten_.push_back(name);
}

bool RegistryIniFile::MayHoldText(const std::wstring& name) const
{
    // In a section this object created, only what it wrote as text can be text.
    if (!cachedCreated_) return true;
    for (const std::wstring& written : textWritten_)
        if (_wcsicmp(written.c_str(), name.c_str()) == 0) return true;
    return false;
}

void RegistryIniFile::EraseSection(const std::wstring& section)
{
    if (!key_) throw RegistryError("key not open", ERROR_INVALID_HANDLE);
    cachedKey_.reset();
    cachedName_.clear();
    SpendWrite();
    LONG rc = RegDeleteTreeW(key_.get(), section.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return;
    throw RegistryError("cannot erase section", rc);
}

void RegistryIniFile::Flush()
{
    if (!key_) return;
    LONG rc = RegFlushKey(key_.get());
    if (rc != ERROR_SUCCESS) throw RegistryError("cannot flush", rc);
}

}  // namespace cl
