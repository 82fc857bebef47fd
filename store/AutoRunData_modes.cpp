// AutoRunData: the operations whose work depends on the mode. This unit is
// compiled into each program's library with the halves that program has
// (LUMVIK_SERVICE_MODE in lumviksvc, LUMVIK_CLIENT_MODE in lumvikui).
#include "AutoRunData.h"
#include "Lock.h"

#if !defined(LUMVIK_SERVICE_MODE) && !defined(LUMVIK_CLIENT_MODE)
#error "build with LUMVIK_SERVICE_MODE or LUMVIK_CLIENT_MODE"
#endif

#ifdef LUMVIK_SERVICE_MODE
#define SERVICE_HALF(call) if (m_bServiceMode) return Service##call;
#else
#define SERVICE_HALF(call)
#endif
#ifdef LUMVIK_CLIENT_MODE
#define CLIENT_HALF(call) if (!m_bServiceMode) return Client##call;
#else
#define CLIENT_HALF(call)
#endif

// An object constructed in the mode its program does not build has no one to
// do the work: it answers as if the service could not be reached.

int32_t AutoRunData::LoadManagedList()
{
    SERVICE_HALF(LoadManagedList())
    CLIENT_HALF(LoadManagedList())
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::ScanInventory()
{
    SERVICE_HALF(ScanInventory())
    CLIENT_HALF(ScanInventory())
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::TakeUnderControl(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                                      int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU,
                                      int32_t lowIO, int32_t launchOptions)
{
    const int32_t options[6] = {preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions};
    (void)location;
    SERVICE_HALF(TakeUnderControl(index, key, options))
    CLIENT_HALF(TakeUnderControl(index, location, key, options))
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::ReleaseFromControl(int32_t index, int32_t location, const std::wstring& key)
{
    (void)location;
    SERVICE_HALF(ReleaseFromControl(index, location, key))
    CLIENT_HALF(ReleaseFromControl(index, key))
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    (void)location;
    SERVICE_HALF(MoveUp(index, key, steps))
    CLIENT_HALF(MoveUp(index, key, steps))
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    (void)location;
    SERVICE_HALF(MoveDown(index, key, steps))
    CLIENT_HALF(MoveDown(index, key, steps))
    return ERR_SERVICE_UNREACHABLE;
}

int32_t AutoRunData::SetEntryOptions(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                                     int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU,
                                     int32_t lowIO, int32_t launchOptions)
{
    const int32_t options[6] = {preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions};
    SERVICE_HALF(SetEntryOptions(index, location, key, options))
    CLIENT_HALF(SetEntryOptions(index, location, key, options))
    return ERR_SERVICE_UNREACHABLE;
}

// Only the service's build writes the store: the panel's has no store writes.
void AutoRunData::RenumberManaged(bool save)
{
    Lock lock(*m_ManagedLock);
    int32_t i = 0;
    for (auto& e : m_ManagedList) e.Index = i++;
#ifdef LUMVIK_SERVICE_MODE
    if (save && m_bServiceMode) SaveManagedList();
#else
    (void)save;
#endif
}
