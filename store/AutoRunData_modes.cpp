// AutoRunData: the operations whose work depends on the mode, handed to the
// mode the constructor chose (AutoRunMode.h), and the choosing itself.
#include "AutoRunMode.h"

#include "AutoRunData.h"
#include "Lock.h"

namespace {

// Filled before main by the mode libraries that the program links; constant
// zero before that, so the order of start-up does not matter.
constinit AutoRunMode::Factory g_Factories[2] = {};

// A mode its program does not build has no one to do the work.
class UnreachableMode final : public AutoRunMode {
public:
    // Each operation here returns ERR_SERVICE_UNREACHABLE without reading its arguments, so a
    // caller sees the same failure whatever index, location, key or options it passes.
    int32_t LoadManagedList() override { return ERR_SERVICE_UNREACHABLE; }
    int32_t ScanInventory() override { return ERR_SERVICE_UNREACHABLE; }
    int32_t TakeUnderControl(int32_t, int32_t, const std::wstring&, const AutoRunOptions&) override
    {
        return ERR_SERVICE_UNREACHABLE;
    }
    int32_t ReleaseFromControl(int32_t, int32_t, const std::wstring&) override { return ERR_SERVICE_UNREACHABLE; }
    int32_t MoveUp(int32_t, int32_t, const std::wstring&, int32_t) override { return ERR_SERVICE_UNREACHABLE; }
    int32_t MoveDown(int32_t, int32_t, const std::wstring&, int32_t) override { return ERR_SERVICE_UNREACHABLE; }
    int32_t SetEntryOptions(int32_t, int32_t, const std::wstring&, const AutoRunOptions&) override
    {
        return ERR_SERVICE_UNREACHABLE;
    }
    // SaveRenumbered does nothing here, so RenumberManaged(true) still renumbers the list in
    // memory but stores nothing.
    void SaveRenumbered() override {}
};

}  // namespace

// The bool picks the slot: false goes to index 0 and true to index 1. A second call for the same
// mode replaces the earlier factory. The result is always true.
bool AutoRunMode::Provide(bool serviceMode, Factory make)
{
    g_Factories[serviceMode] = make;
    return true;
}

// An empty slot, whether left at its zero start value or never provided, gives an UnreachableMode
// instead of null. A stored factory's result is returned as it comes.
std::unique_ptr<AutoRunMode> AutoRunMode::Make(AutoRunData& data, bool serviceMode)
{
    if (const Factory make = g_Factories[serviceMode]) return make(data);
    return std::make_unique<UnreachableMode>();
}

// Each AutoRunData operation passes its arguments unchanged to the mode chosen at construction and
// returns that mode's result.
int32_t AutoRunData::LoadManagedList() { return m_Mode->LoadManagedList(); }

int32_t AutoRunData::ScanInventory() { return m_Mode->ScanInventory(); }

int32_t AutoRunData::TakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                                      const AutoRunOptions& options)
{
    return m_Mode->TakeUnderControl(index, location, key, options);
}

// The six integers go into AutoRunOptions in the order given, and the options overload is called,
// so both forms reach the same mode method.
int32_t AutoRunData::TakeUnderControl(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                                      int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU,
                                      int32_t lowIO, int32_t launchOptions)
{
    return TakeUnderControl(index, location, key,
                            AutoRunOptions{preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions});
}

int32_t AutoRunData::ReleaseFromControl(int32_t index, int32_t location, const std::wstring& key)
{
    return m_Mode->ReleaseFromControl(index, location, key);
}

int32_t AutoRunData::MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    return m_Mode->MoveUp(index, location, key, steps);
}

int32_t AutoRunData::MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps)
{
    return m_Mode->MoveDown(index, location, key, steps);
}

int32_t AutoRunData::SetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                     const AutoRunOptions& options)
{
    return m_Mode->SetEntryOptions(index, location, key, options);
}

// The integers are packed as in the TakeUnderControl overload, so this form and the options form
// behave alike.
int32_t AutoRunData::SetEntryOptions(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                                     int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU,
                                     int32_t lowIO, int32_t launchOptions)
{
    return SetEntryOptions(index, location, key,
                           AutoRunOptions{preDelayMS, postDelayMS, maxTimeAfterLogonMS, lowCPU, lowIO, launchOptions});
}

// The lock is held over both the renumbering and the save, so the save sees indices 0 to n-1 in
// list order. For example, three entries with indices 2, 5 and 9 become 0, 1 and 2.
void AutoRunData::RenumberManaged(bool save)
{
    Lock lock(*m_ManagedLock);
    int32_t i = 0;
    for (auto& e : m_ManagedList) e.Index = i++;
    if (save) m_Mode->SaveRenumbered();
}
