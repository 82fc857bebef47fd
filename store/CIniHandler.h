#pragma once
// Ini-style access to the settings key REGISTRY_KEY: sections are subkeys,
// keys are values. Open either for reading or for writing; the two exchange
// operations read into or write from the same variable depending on the mode,
// so one piece of code serves both directions. No lock of its own: the owner
// uses it under its managed lock.
#include <memory>
#include <string>

#include "RegistryIniFile.h"

class CIniHandler {
public:
    enum Mode { MODE_CLOSED = 0, MODE_READ = 1, MODE_WRITE = 2 };

    explicit CIniHandler(bool useLocalMachine);
    virtual ~CIniHandler();

    bool OpenRead();
    bool OpenWrite();
    bool Close();
    int Mode() const { return m_nMode; }

    int ReadInteger(int& value, const std::wstring& section, const std::wstring& key, int def);
    int ReadString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                   const std::wstring& def);
    int WriteInteger(const std::wstring& section, const std::wstring& key, int value);
    int WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);

    // 1 success, 0 failure (also when closed; when reading, value is the default then).
    int ExchangeInteger(int& value, const std::wstring& section, const std::wstring& key, int def);
    int ExchangeString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                       const std::wstring& def);
    int EraseSection(const std::wstring& section);
    // Makes the writes so far durable: 1, or 0 when not open for writing or on failure.
    int Flush();

private:
    bool Open(int mode);

    // Outlives each open, so that a save knows the value types its last
    // saves left and need not query them again.
    cl::WrittenSections m_WrittenSections;
    std::unique_ptr<cl::RegistryIniFile> m_pIniFile;
    int m_nMode = MODE_CLOSED;
    bool m_bUseLocalMachine;
};
