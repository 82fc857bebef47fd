#pragma once
// Ini-style access to the settings key REGISTRY_KEY: sections are subkeys,
// keys are values. Open either for reading or for writing; the two exchange
// operations read into or write from the same variable depending on the mode,
// so one piece of code serves both directions. No lock of its own: the owner
// uses it under its managed lock.
#include <memory>
#include <string>
#include <vector>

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

    int ReadInteger(int& value, const std::wstring& section, const std::wstring& key, int def,
                    cl::ValueState* state = nullptr);
    int ReadString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                   const std::wstring& def, cl::ValueState* state = nullptr);
    int WriteInteger(const std::wstring& section, const std::wstring& key, int value);
    int WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);

    // 1 success, 0 failure (also when closed; when reading, value is the default then).
    // state, when given and reading, tells what the read found (Unreadable
    // for a read that failed).
    int ExchangeInteger(int& value, const std::wstring& section, const std::wstring& key, int def,
                        cl::ValueState* state = nullptr);
    int ExchangeString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                       const std::wstring& def, cl::ValueState* state = nullptr);
    int EraseSection(const std::wstring& section);
    // The rest work while open either way; 1 success, 0 failure or closed.
    // Every value of a section as stored (none when it is missing).
    int ReadSectionValues(const std::wstring& section, std::vector<cl::StoredValue>& values);
    // Makes the section hold exactly these values; only when open for writing.
    int WriteSectionValues(const std::wstring& section, const std::vector<cl::StoredValue>& values);
    // Whether the section exists (0 when it is missing), with its number of subsections.
    int CountSubsections(const std::wstring& section, unsigned long& count);
    int Subsections(const std::wstring& section, std::vector<std::wstring>& names);
    // The newest last-write time of the section and its subsections (0 when it is missing).
    int LastWritten(const std::wstring& section, FILETIME& newest);
    // Creates the section when it is missing; only when open for writing.
    int CreateSection(const std::wstring& section);
    // Creates the section when it is missing and makes its last-write time now;
    // only when open for writing.
    int MarkWritten(const std::wstring& section);
    // Makes the writes so far durable: 1, or 0 when not open for writing or on failure.
    int Flush();

private:
    bool Open(int mode);
    // Runs one step on the open ini: 1, or 0 when closed or when the step failed.
    template <class Step>
    int Guard(Step step);

    // Outlives each open, so that a save knows the value types its last
    // saves left and need not query them again.
    cl::WrittenSections m_WrittenSections;
    std::unique_ptr<cl::RegistryIniFile> m_pIniFile;
    int m_nMode = MODE_CLOSED;
    bool m_bUseLocalMachine;
};
