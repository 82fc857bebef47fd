// AutoRunData's service mode: the operations work on the registry store and
// on the machine's origins (AutoRunData_store, _scan, _control).
#include "AutoRunData.h"
#include "AutoRunMode.h"

// Forwards each mode operation to the matching Service method of the AutoRunData it was built
// with; the lambda passed to AutoRunMode::Provide below builds one for a given AutoRunData.
class AutoRunServiceMode final : public AutoRunMode {
public:
    explicit AutoRunServiceMode(AutoRunData& data) : data_(data) {}

    // ServiceLoadManagedList clears the list in memory, reads it again from the copy of the store
    // that ChooseCopy picks, and returns how many entries it holds.
    int32_t LoadManagedList() override { return data_.ServiceLoadManagedList(); }
    int32_t ScanInventory() override { return data_.ServiceScanInventory(); }
    int32_t TakeUnderControl(int32_t index, int32_t, const std::wstring& key, const AutoRunOptions& options) override
    {
        return data_.ServiceTakeUnderControl(index, key, options);
    }
    int32_t ReleaseFromControl(int32_t index, int32_t location, const std::wstring& key) override
    {
        return data_.ServiceReleaseFromControl(index, location, key);
    }
    int32_t MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps) override
    {
        return data_.ServiceMoveUp(index, location, key, steps);
    }
    int32_t MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps) override
    {
        return data_.ServiceMoveDown(index, location, key, steps);
    }
    int32_t SetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                            const AutoRunOptions& options) override
    {
        return data_.ServiceSetEntryOptions(index, location, key, options);
    }
    // SaveManagedList writes the copy the last load did not read, makes it durable, and only then
    // switches "ID" to it.
    void SaveRenumbered() override { data_.SaveManagedList(); }

private:
    // A reference: the AutoRunData must outlive this mode object.
    AutoRunData& data_;
};

// Named by KeepServiceMode.cpp in every program linking the library.
const bool ServiceModeProvided = AutoRunMode::Provide(
    true, [](AutoRunData& data) -> std::unique_ptr<AutoRunMode> { return std::make_unique<AutoRunServiceMode>(data); });
