/*
 * Wraps one cl::RegistryIniFile opened on REGISTRY_KEY under HKEY_LOCAL_MACHINE or
 * HKEY_CURRENT_USER, as chosen at construction. OpenRead or OpenWrite must run before any other
 * call, because the ini exists only while open, and the mode it was opened in decides what each
 * exchange does. ReadInteger, ReadString, WriteInteger and WriteString use the ini without
 * checking it; the Exchange methods and every method built on Guard check it first and turn thrown
 * exceptions into a 0 result. m_WrittenSections is passed to every ini this object opens, so what
 * one save records is there for the next.
 */
#include "CIniHandler.h"

#include <exception>

#include "Definitions.h"

// The programs were 32-bit; the store under HKEY_LOCAL_MACHINE stays in the
// 32-bit registry view so that existing stores keep being found.
static REGSAM StoreViewFlag(bool machine) { return machine ? KEY_WOW64_32KEY : 0; }

CIniHandler::CIniHandler(bool useLocalMachine) : m_bUseLocalMachine(useLocalMachine)
{
    // Sets the handler to MODE_CLOSED with no ini before any open.
    Close();
}

CIniHandler::~CIniHandler()
{
    Close();
}

bool CIniHandler::Open(int mode)
{
    // Asking again for the mode already open keeps the current ini; switching between read and
    // write closes it and opens a new one.
    if (m_nMode == mode) return true;
    Close();
    try {
        REGSAM access = (mode == MODE_READ ? KEY_READ : KEY_READ | KEY_WRITE) | StoreViewFlag(m_bUseLocalMachine);
        // The new ini is moved into m_pIniFile only after its Open succeeds, so a throw leaves the
        // handler closed, as the Close above left it.
        auto ini = std::make_unique<cl::RegistryIniFile>(REGISTRY_KEY, access, &m_WrittenSections);
        ini->Open(m_bUseLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, mode == MODE_WRITE);
        m_pIniFile = std::move(ini);
        m_nMode = mode;
        return true;
    } catch (const std::exception&) {
        // Failure leaves m_pIniFile empty and m_nMode at MODE_CLOSED.
        return false;
    }
}

bool CIniHandler::OpenRead() { return Open(MODE_READ); }
bool CIniHandler::OpenWrite() { return Open(MODE_WRITE); }

bool CIniHandler::Close()
{
    // Updating an ini file on the registry has nothing to write out.
    m_pIniFile.reset();
    m_nMode = MODE_CLOSED;
    return true;
}

int CIniHandler::ReadInteger(int& value, const std::wstring& section, const std::wstring& key, int def,
                             cl::ValueState* state)
{
    value = m_pIniFile->ReadInteger(section, key, def, state);
    return 1;
}

int CIniHandler::ReadString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                            const std::wstring& def, cl::ValueState* state)
{
    value = m_pIniFile->ReadString(section, key, def, state);
    return 1;
}

int CIniHandler::WriteInteger(const std::wstring& section, const std::wstring& key, int value)
{
    m_pIniFile->WriteInteger(section, key, value);
    return 1;
}

int CIniHandler::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    m_pIniFile->WriteString(section, key, value);
    return 1;
}

int CIniHandler::ExchangeInteger(int& value, const std::wstring& section, const std::wstring& key, int def,
                                 cl::ValueState* state)
{
    if (!m_pIniFile) return 0;
    try {
        // A non-null m_pIniFile means an open succeeded, so m_nMode is MODE_READ or MODE_WRITE
        // here.
        if (m_nMode == MODE_READ) return ReadInteger(value, section, key, def, state);
        if (m_nMode == MODE_WRITE) return WriteInteger(section, key, value);
    } catch (const std::exception&) {
        // A read that threw still hands the caller the default, so code that ignores the 0 result
        // sees a defined value.
        if (m_nMode == MODE_READ) value = def;
        if (state) *state = cl::ValueState::Unreadable;
    }
    // Reached only after an exception.
    return 0;
}

int CIniHandler::ExchangeString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                                const std::wstring& def, cl::ValueState* state)
{
    if (!m_pIniFile) return 0;
    try {
        if (m_nMode == MODE_READ) return ReadString(value, section, key, def, state);
        if (m_nMode == MODE_WRITE) return WriteString(section, key, value);
    } catch (const std::exception&) {
        if (m_nMode == MODE_READ) value = def;
        if (state) *state = cl::ValueState::Unreadable;
    }
    return 0;
}

template <class Step>
int CIniHandler::Guard(Step step)
{
    if (!m_pIniFile) return 0;
    try {
        step();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int CIniHandler::EraseSection(const std::wstring& section)
{
    // Erasing is refused in read mode, while reading values and counting subsections below work in
    // either mode.
    if (m_nMode != MODE_WRITE) return 0;
    return Guard([&] { m_pIniFile->EraseSection(section); });
}

int CIniHandler::Flush()
{
    if (m_nMode != MODE_WRITE) return 0;
    return Guard([&] { m_pIniFile->Flush(); });
}

int CIniHandler::ReadSectionValues(const std::wstring& section, std::vector<cl::StoredValue>& values)
{
    return Guard([&] { values = m_pIniFile->ReadValues(section); });
}

int CIniHandler::WriteSectionValues(const std::wstring& section, const std::vector<cl::StoredValue>& values)
{
    if (m_nMode != MODE_WRITE) return 0;
    return Guard([&] {
        // Erased first: nothing of what the section held before may stay beside the values.
        m_pIniFile->EraseSection(section);
        m_pIniFile->CreateSection(section);
        for (const auto& v : values) m_pIniFile->WriteValue(section, v);
    });
}

int CIniHandler::CountSubsections(const std::wstring& section, unsigned long& count)
{
    bool exists = false;
    // This parses as (Guard(...) && exists) ? 1 : 0, so it returns 1 only when the step did not
    // throw and the section exists.
    return Guard([&] { exists = m_pIniFile->CountSubsections(section, count); }) && exists ? 1 : 0;
}

int CIniHandler::Subsections(const std::wstring& section, std::vector<std::wstring>& names)
{
    return Guard([&] { names = m_pIniFile->Subsections(section); });
}

int CIniHandler::CreateSection(const std::wstring& section)
{
    if (m_nMode != MODE_WRITE) return 0;
    return Guard([&] { m_pIniFile->CreateSection(section); });
}

int CIniHandler::MarkWritten(const std::wstring& section)
{
    if (m_nMode != MODE_WRITE) return 0;
    return Guard([&] { m_pIniFile->MarkWritten(section); });
}

int CIniHandler::LastWritten(const std::wstring& section, FILETIME& newest)
{
    bool exists = false;
    // Same shape as CountSubsections: a missing section gives 0 even though the step itself
    // succeeded.
    return Guard([&] { exists = m_pIniFile->LastWritten(section, newest); }) && exists ? 1 : 0;
}
