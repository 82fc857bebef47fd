#pragma once
// The three code sets of an autostart entry: origin codes (Location), option
// bits (LaunchOptions) and the result codes that every AutoRunData operation
// and every control-interface operation returns. The numbers cross the
// control interface unchanged.
#include <cstdint>

// Location: where an entry comes from.
enum : int32_t {
    LOCATION_COMMON_STARTUP = 1,
    LOCATION_USER_STARTUP = 2,
    LOCATION_LOCALSERVICE_STARTUP = 3,
    LOCATION_USER_RUN64 = 4,
    LOCATION_USER_RUN32 = 5,
    LOCATION_MACHINE_RUN64 = 6,
    LOCATION_MACHINE_RUN32 = 7,
    LOCATION_SERVICE = 8,
};

// LaunchOptions bits.
enum : int32_t {
    LAUNCH_CHECK_RUNNING_INSTANCES = 0x1,
    LAUNCH_KEEP_CONTROLLED = 0x2,
    LAUNCH_SUNDAY = 0x4,
    LAUNCH_MONDAY = 0x8,
    LAUNCH_TUESDAY = 0x10,
    LAUNCH_WEDNESDAY = 0x20,
    LAUNCH_THURSDAY = 0x40,
    LAUNCH_FRIDAY = 0x80,
    LAUNCH_SATURDAY = 0x100,
    LAUNCH_MINIMIZED = 0x200,
    LAUNCH_MAXIMIZED = 0x400,
    LAUNCH_PRIORITY_IDLE = 0x800,
    LAUNCH_PRIORITY_BELOW_NORMAL = 0x1000,
    LAUNCH_PRIORITY_ABOVE_NORMAL = 0x2000,
    LAUNCH_PRIORITY_HIGH = 0x4000,
    LAUNCH_PRIORITY_REALTIME = 0x8000,
    LAUNCH_INACTIVE = 0x10000,
    LAUNCH_ONLY_IF_NETWORK = 0x20000,

    LAUNCH_EVERY_DAY = 0x1FC,
    LAUNCH_DEFAULT = 510,   // keep controlled, every weekday
};

// Result codes: not negative is success (a count, an Index or 1).
enum : int32_t {
    ERR_NOT_FOUND = -1,
    ERR_ALREADY_MANAGED = -2,
    ERR_HAS_DEPENDENT_SERVICES = -3,
    ERR_NOT_MANAGED = -4,
    ERR_RUN_KEY_OPEN_FOR_DELETE = -5,
    ERR_RUN_KEY_OPEN_FOR_SET = -6,
    ERR_STORE_MOVE_EXCEPTION = -7,
    ERR_STORE_MOVE_FAILED = -8,
    ERR_ALREADY_IN_STORE = -9,
    ERR_STORE_FOLDER_MISSING = -10,
    ERR_APPDATA_FOLDER_UNKNOWN = -11,
    ERR_STORE_SUBFOLDER_MISSING = -12,
    ERR_STORED_FILE_MISSING = -13,
    ERR_RESTORE_MOVE_FAILED = -15,
    ERR_RESTORE_EXCEPTION = -16,
    ERR_START_TYPE_CHANGE_FAILED = -17,
    ERR_UNKNOWN_LOCATION = -18,
    ERR_NOT_IN_INVENTORY = -21,
    ERR_SERVICE_UNREACHABLE = -22,
    // A write of the registry store failed; the last complete save stays current.
    ERR_STORE_WRITE_FAILED = -23,
    // The managed list already holds as many entries as the store can load.
    ERR_MANAGED_LIST_FULL = -24,
    // PreDelayMS or PostDelayMS is negative.
    ERR_NEGATIVE_DELAY = -25,
    // The caller of the control interface may not change this entry.
    ERR_ACCESS_DENIED = -26,
    // A Run value could not be written back, though its key opened.
    ERR_RUN_VALUE_WRITE_FAILED = -27,
    // An unexpected failure inside the service (out of memory, say) ended
    // the operation. After a read the service goes on serving; a change cut
    // off by it stops the service, which starts afresh from its store.
    ERR_SERVICE_FAULT = -28,
    // A folder, or a file where a folder was, lies where a Startup item goes back; nothing changed.
    ERR_ORIGIN_ITEM_IN_WAY = -29,
    // A failed change could not be undone: the entry is managed and in its origin too.
    ERR_ROLLBACK_FAILED = -30,
    // A Run value could not be deleted, though its key opened.
    ERR_RUN_VALUE_DELETE_FAILED = -31,
    // A stored copy could not be deleted where a file came back; both are left as they were.
    ERR_STORED_COPY_DELETE_FAILED = -32,
    // The entry's section in the registry store is damaged: the entry stays
    // listed and stored as found, but nothing acts on it or changes it.
    ERR_ENTRY_DAMAGED = -33,
};

// The store loads at most this many managed entries.
constexpr int32_t MAX_MANAGED_ENTRIES = 2000;
