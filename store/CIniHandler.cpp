#include "CIniHandler.h"

#include <exception>

#include "Definitions.h"

// The programs were 32-bit; the store under HKEY_LOCAL_MACHINE stays in the
// 32-bit registry view so that existing stores keep being found.
static REGSAM StoreViewFlag(bool machine) { return machine ? KEY_WOW64_32KEY : 0; }

CIniHandler::CIniHandler(bool useLocalMachine) : m_bUseLocalMachine(useLocalMachine)
{
    Close();
}

CIniHandler::~CIniHandler()
{
    Close();
}

bool CIniHandler::Open(int mode)
{
    if (m_nMode == mode) return true;
    Close();
    try {
        REGSAM access = (mode == MODE_READ ? KEY_READ : KEY_READ | KEY_WRITE) | StoreViewFlag(m_bUseLocalMachine);
        auto ini = std::make_unique<cl::RegistryIniFile>(REGISTRY_KEY, access, &m_WrittenSections);
        ini->Open(m_bUseLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, mode == MODE_WRITE);
        m_pIniFile = std::move(ini);
        m_nMode = mode;
        return true;
    } catch (const std::exception&) {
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

int CIniHandler::ReadInteger(int& value, const std::wstring& section, const std::wstring& key, int def)
{
    value = m_pIniFile->ReadInteger(section, key, def);
    return 1;
}

int CIniHandler::ReadString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                            const std::wstring& def)
{
    value = m_pIniFile->ReadString(section, key, def);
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

int CIniHandler::ExchangeInteger(int& value, const std::wstring& section, const std::wstring& key, int def)
{
    if (!m_pIniFile) return 0;
    try {
        if (m_nMode == MODE_READ) return ReadInteger(value, section, key, def);
        if (m_nMode == MODE_WRITE) return WriteInteger(section, key, value);
    } catch (const std::exception&) {
        if (m_nMode == MODE_READ) value = def;
    }
    return 0;
}

int CIniHandler::ExchangeString(std::wstring& value, const std::wstring& section, const std::wstring& key,
                                const std::wstring& def)
{
    if (!m_pIniFile) return 0;
    try {
        if (m_nMode == MODE_READ) return ReadString(value, section, key, def);
        if (m_nMode == MODE_WRITE) return WriteString(section, key, value);
    } catch (const std::exception&) {
        if (m_nMode == MODE_READ) value = def;
    }
    return 0;
}

int CIniHandler::EraseSection(const std::wstring& section)
{
    if (m_nMode != MODE_WRITE || !m_pIniFile) return 0;
    try {
        m_pIniFile->EraseSection(section);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int CIniHandler::Flush()
{
    if (m_nMode != MODE_WRITE || !m_pIniFile) return 0;
    try {
        m_pIniFile->Flush();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}
