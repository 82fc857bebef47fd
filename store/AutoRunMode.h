#pragma once
// What AutoRunData does differently in service mode (on the registry store
// and the machine's origins) and in client mode (over the control interface):
// the operations that need the service, and whether a renumbering writes the
// store. The constructor makes one mode for the object's whole life.
//
// Each half lives in its own program's library (AutoRunServiceMode in
// lumvik_store_service, AutoRunClientMode in lumvik_store_client) and makes
// itself known at start-up through Provide. Nothing calls into that unit, so
// the library gives every program that links it one more source of its own
// (KeepServiceMode.cpp, KeepClientMode.cpp) that names the unit's flag below:
// a reference made by the compiler is spelled as each target spells its
// symbols, and a program whose library lacks the unit fails to link. An
// object constructed in a mode its program does not hold answers as if the
// service could not be reached.
#include <cstdint>
#include <memory>
#include <string>

#include "AutoRunOptions.h"

class AutoRunData;

// Defined by each mode's unit, from its Provide call.
extern const bool ServiceModeProvided;
extern const bool ClientModeProvided;

class AutoRunMode {
public:
    virtual ~AutoRunMode() = default;

    virtual int32_t LoadManagedList() = 0;
    virtual int32_t ScanInventory() = 0;
    virtual int32_t TakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                                     const AutoRunOptions& options) = 0;
    virtual int32_t ReleaseFromControl(int32_t index, int32_t location, const std::wstring& key) = 0;
    virtual int32_t MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps) = 0;
    virtual int32_t MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps) = 0;
    virtual int32_t SetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                    const AutoRunOptions& options) = 0;
    // After RenumberManaged asked for a save: only the service writes its store.
    virtual void SaveRenumbered() = 0;

    using Factory = std::unique_ptr<AutoRunMode> (*)(AutoRunData& data);
    // Called once per mode, from the start-up of the library that holds it.
    static bool Provide(bool serviceMode, Factory make);
    // The mode for a new object: the one provided, else one that answers
    // ERR_SERVICE_UNREACHABLE.
    static std::unique_ptr<AutoRunMode> Make(AutoRunData& data, bool serviceMode);
};
