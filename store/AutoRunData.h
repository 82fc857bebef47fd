#pragma once
// The store-and-inventory class. It holds the managed list (entries under our
// control, in the user's start order) and the inventory list (what the last
// scan found, sorted), each under its own re-entrant lock.
//
// Service mode (lumviksvc): works on the registry store and on the machine's
// autostart origins. Client mode (lumvikui): every operation that needs the
// service becomes one exchange over the control interface, and the object
// keeps local copies of both lists. The constructor picks the mode once
// (AutoRunMode.h); the operations that differ by mode go through it.
//
// Lock order: the inventory lock before the managed lock. No thread that
// holds only the managed lock may then take the inventory lock.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AutoRunCodes.h"
#include "AutoRunOptions.h"
#include "CIniHandler.h"
#include "CriticalSection.h"

class AutoRunMode;
class VendorLookups;

class AutoRunData {
public:
    // One autostart entry: a plain fixed-size value, copied whole. Field names
    // are also the value names of the registry store. A default-constructed
    // record is a fresh record.
    struct _AUTORUN_ENTRY_T {
        int32_t Index = -1;
        int32_t Location = 0;
        wchar_t Key[256] = {};
        wchar_t Command[1024] = {};
        wchar_t WorkingDir[512] = {};       // services: the dependency list
        wchar_t UserID[128] = {};           // services: the start account
        wchar_t Arguments[512] = {};        // services: the service name
        wchar_t Vendor[256] = {};
        wchar_t OriginalLocation[512] = {};
        wchar_t OriginalParam[512] = {};
        int32_t LowCPU = 0;
        int32_t LowIO = 0;
        int32_t PreDelayMS = 0;
        int32_t PostDelayMS = 0;
        int32_t MaxTimeAfterLogonMS = -1;
        int32_t LaunchOptions = LAUNCH_DEFAULT;

        AutoRunOptions Options() const
        {
            return {.PreDelayMS = PreDelayMS,
                    .PostDelayMS = PostDelayMS,
                    .MaxTimeAfterLogonMS = MaxTimeAfterLogonMS,
                    .LowCPU = LowCPU,
                    .LowIO = LowIO,
                    .LaunchOptions = LaunchOptions};
        }
        void SetOptions(const AutoRunOptions& o)
        {
            PreDelayMS = o.PreDelayMS;
            PostDelayMS = o.PostDelayMS;
            MaxTimeAfterLogonMS = o.MaxTimeAfterLogonMS;
            LowCPU = o.LowCPU;
            LowIO = o.LowIO;
            LaunchOptions = o.LaunchOptions;
        }
    };
    using EntryList = std::list<_AUTORUN_ENTRY_T>;

    explicit AutoRunData(bool serviceMode);
    virtual ~AutoRunData();
    AutoRunData(const AutoRunData&) = delete;
    AutoRunData& operator=(const AutoRunData&) = delete;

    bool IsServiceMode() const { return m_bServiceMode; }

    // --- lists and ordering -------------------------------------------------
    void ClearInventory();
    void ClearManaged();
    void SortInventory();
    void RenumberManaged(bool save);
    void AddInventoryEntry(const _AUTORUN_ENTRY_T& entry);
    void AddManagedEntry(const _AUTORUN_ENTRY_T& entry, bool save);
    int32_t GetManagedCount();
    EntryList GetManagedList();
    int32_t GetInventoryCount();
    EntryList GetInventoryList();
    bool IsManaged(int32_t location, const std::wstring& key, const std::wstring& userId);
    // The same autostart entry: origin, and Key and user without regard to
    // case; for a service its service name (Arguments) without regard to case.
    static bool SameEntry(const _AUTORUN_ENTRY_T& a, const _AUTORUN_ENTRY_T& b);

    // --- registry store (service mode; client mode loads from the service) ---
    int32_t SaveManagedList();
    int32_t LoadManagedList();

    // --- start lists (service only) ------------------------------------------
    static bool IsEntryForUser(const _AUTORUN_ENTRY_T& entry, const std::wstring& sid);
    static bool IsLaunchDay(const _AUTORUN_ENTRY_T& entry);
    EntryList GetStartListForUser(const std::wstring& domain, const std::wstring& user,
                                  bool includeInactive, bool todayOnly);
    EntryList GetServiceStartList(bool includeInactive, bool todayOnly);
    // The local clock that IsLaunchDay reads; tests replace it.
    using LocalClockFn = void (*)(SYSTEMTIME*);
    static LocalClockFn LocalClock;

    // --- inventory scan -------------------------------------------------------
    // The three workers of the scan take the inventory lock themselves, so a
    // caller's list is filled while no scan of this object is under way (a
    // scan's vendor lookups are its own).
    int32_t ScanInventory();
    void LoadUserProfiles();
    int32_t ReadRunKeyValues(EntryList& list, HKEY key, int32_t location, const std::wstring& userId,
                             const std::wstring& originalLocation, const std::wstring& originalParam);
    int32_t ReadStartupFolder(EntryList& list, const std::wstring& folder, int32_t location,
                              const std::wstring& userId, const std::wstring& originalLocation,
                              const std::wstring& originalParam);

    // --- origins (service only) -----------------------------------------------
    int32_t RemoveFromOrigin(const _AUTORUN_ENTRY_T& entry);
    int32_t DeleteRunValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, bool view64);
    int32_t SetRunValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                        const std::wstring& data, bool view64);
    int32_t MoveStartupFileToStore(const std::wstring& folder, const std::wstring& fileName,
                                   const std::wstring& subfolder);
    int32_t RestoreStartupFile(const std::wstring& folder, const std::wstring& fileName,
                               const std::wstring& subfolder);
    int32_t DisableServiceAutostart(const std::wstring& serviceName);
    int32_t EnableServiceAutostart(const std::wstring& serviceName);
    // Where a Startup-folder entry (Location 1 to 3) whose Command names the
    // item in its folder itself (anything the scan did not resolve as a
    // shortcut) lies while under control: the path of its copy in the store,
    // where the release takes it from. "" for every other entry, and when
    // the store folder is unknown.
    static std::wstring StoredStartupItem(const _AUTORUN_ENTRY_T& entry);

    // --- taking under control and releasing -----------------------------------
    // The six loose numbers of each pair's first form are the options' fields.
    int32_t TakeUnderControl(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                             int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU, int32_t lowIO,
                             int32_t launchOptions);
    int32_t TakeUnderControl(int32_t index, int32_t location, const std::wstring& key, const AutoRunOptions& options);
    int32_t ReleaseFromControl(int32_t index, int32_t location, const std::wstring& key);
    void EraseManagedEntry(int32_t position, bool save);
    int32_t MoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps);
    int32_t MoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps);
    int32_t SetEntryOptions(int32_t index, int32_t location, const std::wstring& key, int32_t preDelayMS,
                            int32_t postDelayMS, int32_t maxTimeAfterLogonMS, int32_t lowCPU, int32_t lowIO,
                            int32_t launchOptions);
    int32_t SetEntryOptions(int32_t index, int32_t location, const std::wstring& key, const AutoRunOptions& options);
    int32_t ReRemoveFromOrigin(const _AUTORUN_ENTRY_T& entry);
    int32_t EnforceKeepControlled();
    // Where the sweep and the load of the store report what they must leave
    // alone (the service's event log). Tests replace it: Wine keeps no event
    // log to read back.
    using EventReportFn = void (*)(const std::wstring& text);
    static EventReportFn ReportEvent;
    // Client mode: runs between a change the service accepted and the reading
    // back of the lists. Tests put the service out of reach there: a service
    // gone at just that moment cannot be timed otherwise. Null in the programs.
    using ReadBackHookFn = void (*)();
    static ReadBackHookFn BeforeReadBack;
    int32_t ReleaseAll();
    _AUTORUN_ENTRY_T FindServiceEntry(const std::wstring& serviceName);
    bool DependsOnService(const std::wstring& serviceName, const _AUTORUN_ENTRY_T& entry);
    std::vector<int32_t> GetDependentServices(const _AUTORUN_ENTRY_T& entry);

    // --- finders ---------------------------------------------------------------
    // Copy the entry with that Index whole into out, under the list's lock;
    // false (out untouched) when there is none.
    bool FindManagedEntryByIndex(int32_t index, _AUTORUN_ENTRY_T& out);
    bool FindInventoryEntryByIndex(int32_t index, _AUTORUN_ENTRY_T& out);

    // The two list locks, for a caller that must look at an entry and change
    // it in one step (inventory lock first, as everywhere).
    cl::CriticalSection& InventoryLock() { return *m_InventoryLock; }
    cl::CriticalSection& ManagedLock() { return *m_ManagedLock; }

private:
    // The two modes (AutoRunMode.h), each in its own program's library.
    friend class AutoRunServiceMode;
    friend class AutoRunClientMode;

    // Service-mode and client-mode halves of the operations that differ by
    // mode, reached through the mode; each program's library holds only its
    // own half.
    int32_t ServiceLoadManagedList();
    int32_t ServiceScanInventory();
    void ScanOrigins(EntryList& list);   // the scan's reading of every origin into list
    int32_t ServiceTakeUnderControl(int32_t index, const std::wstring& key, const AutoRunOptions& options);
    int32_t ServiceReleaseFromControl(int32_t index, int32_t location, const std::wstring& key);
    int32_t ServiceMoveUp(int32_t index, int32_t location, const std::wstring& key, int32_t steps);
    int32_t ServiceMoveDown(int32_t index, int32_t location, const std::wstring& key, int32_t steps);
    int32_t ServiceSetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                   const AutoRunOptions& options);
    int32_t ClientLoadManagedList();
    int32_t ClientScanInventory();
    int32_t ClientTakeUnderControl(int32_t index, int32_t location, const std::wstring& key,
                                   const AutoRunOptions& options);
    int32_t ClientReleaseFromControl(int32_t index, const std::wstring& key);
    // MoveUp (towardHead) and MoveDown.
    int32_t ClientMove(int32_t index, int32_t location, const std::wstring& key, int32_t steps, bool towardHead);
    int32_t ClientSetEntryOptions(int32_t index, int32_t location, const std::wstring& key,
                                  const AutoRunOptions& options);

    bool DependsOnServiceWalk(const std::wstring& serviceLower, const _AUTORUN_ENTRY_T& entry,
                              std::vector<std::wstring>& seen);
    // RemoveFromOrigin; replaceStoredCopy lets a reappeared Startup file take
    // the place of the copy already in the store. When a Startup item that is
    // back cannot be moved, obstacle (when given) receives what is in the way,
    // as the end of a sentence that begins "The Startup item ... is back, but".
    int32_t TakeFromOrigin(const _AUTORUN_ENTRY_T& entry, bool replaceStoredCopy, std::wstring* obstacle = nullptr);
    int32_t MoveStartupFile(const std::wstring& folder, const std::wstring& fileName,
                            const std::wstring& subfolder, bool replaceStoredCopy, std::wstring* obstacle = nullptr);
    // Puts an entry back where its stored Location says it came from; changed
    // tells whether the origin was changed (not when what was there stays).
    int32_t RestoreOrigin(const _AUTORUN_ENTRY_T& entry, bool& changed);
    // Appends a scanned record whose Vendor is looked up from its Command: on
    // the running scan's lookup pool, else at once.
    void AppendScanned(EntryList& list, const _AUTORUN_ENTRY_T& entry);
    EntryList::iterator FindManaged(int32_t index, const std::wstring& key, bool ignoreCase);
    // Whether an entry of the managed list (the list's own record, not a
    // copy) came from a damaged store section: it stays listed and may be
    // moved, but nothing starts, sweeps or releases it, or changes its
    // options. Under the managed lock.
    bool IsDamaged(const _AUTORUN_ENTRY_T& entry) const { return m_DamagedEntries.count(&entry) != 0; }
    // Reads one store section onto the managed list's tail; false when the
    // section is missing. A section without any value adds no entry
    // (AutoRunData_store).
    bool LoadSection(const std::wstring& section);
    // The checks of a move before anything moves, the same in both modes;
    // under the managed lock. The entry to move, or end() with the move's
    // answer in result: the Index for an Index below 1 moved up, count - 1
    // with fewer than two entries, ERR_NOT_MANAGED when there is no such
    // entry (of that Location, unless it is 0), its Index for the last entry
    // moved down.
    EntryList::iterator FindEntryToMove(int32_t index, int32_t location, const std::wstring& key, bool towardHead,
                                        int32_t& result);
    // Moves the managed entry at it by up to steps places towards the head
    // (towardHead) or the tail, exchanging whole records; returns the places moved.
    int32_t ShiftManaged(EntryList::iterator it, int32_t steps, bool towardHead);
    // Saves the list after ShiftManaged moved the entry now at moved; when the
    // save fails, moves it back and returns the store's code.
    int32_t SaveMovedList(EntryList::iterator moved, int32_t moves, bool towardHead);
    // Takes the managed entry at it out of the list and saves; when the save
    // fails, puts it back where it was (it stays valid) and returns the store's code.
    int32_t SaveWithout(EntryList::iterator it);

    // --- items back in their origins, and the copies after a failed undo -----
    // RestoreStartupFile; changed as for RestoreOrigin.
    int32_t RestoreStartupItem(const std::wstring& folder, const std::wstring& fileName,
                               const std::wstring& subfolder, bool& changed);
    // Writes the entry's Run value back unless a value of that name is there.
    int32_t RestoreRunValue(const _AUTORUN_ENTRY_T& entry, bool& changed);
    // The command a Run value of the entry holds now, read as the scan reads
    // it: 1 with data set, 0 when there is none (or it holds no text),
    // ERR_RUN_KEY_OPEN_FOR_DELETE when its key does not open.
    int32_t ReadRunValue(const _AUTORUN_ENTRY_T& entry, std::wstring& data);
    // The command in a Run value's data of bytes bytes: its text up to the
    // first NUL. False (command untouched) when type is no string type. The
    // scan and the sweep both read a value through it, so a command taken
    // over is the command the sweep compares (AutoRunData_scan).
    static bool RunValueCommand(DWORD type, const wchar_t* data, DWORD bytes, std::wstring& command);
    // The sweep's step before a Run value goes: a value that came back with
    // another command gives the managed entry that command (saved). Negative
    // when it cannot be kept; the value then stays.
    int32_t TakeBackRunValue(const _AUTORUN_ENTRY_T& entry);
    // Reports text to the event log once per item in this object's life (a
    // service run); under the managed lock.
    void ReportOnce(const _AUTORUN_ENTRY_T& entry, const std::wstring& text);
    // Lets the next problem with the entry be reported again.
    void ForgetReport(const _AUTORUN_ENTRY_T& entry);
    std::set<std::wstring> m_Reported;
    // Client mode: the service's refusal of a take-over or release, after the
    // local copies were read again where the refusal leaves them stale.
    int32_t AfterRefusal(int32_t answer);
    // Client mode: reads both lists in one exchange, the inventory after a
    // scan of the service when scan is set, and replaces both copies once
    // both were read whole. 0, or ERR_SERVICE_UNREACHABLE (copies unchanged).
    int32_t ReadBothLists(bool scan);
    // Client mode: one change of the entry at it, in the managed copy
    // (managed) or the inventory copy. In the exchange that makes the change,
    // the service's entry at the Index about to be sent is read first, and
    // change is called with it only when it is the same entry (SameEntry).
    // Otherwise both copies are read again (no scan), it points at the entry
    // there and the check is made once more. 0 when change was called (its
    // answer in answer), ERR_SERVICE_UNREACHABLE, or gone when the service
    // does not list the entry (nothing was sent).
    using RemoteChange = std::function<LONG(const _AUTORUN_ENTRY_T& there)>;
    int32_t ChangeEntry(bool managed, EntryList::iterator& it, int32_t gone, const RemoteChange& change,
                        LONG& answer);

    EntryList m_ManagedList;
    EntryList m_InventoryList;
    // The damaged entries of the managed list, by their records' addresses,
    // with their sections' values as stored (none when even those could not
    // be read: the list then cannot be saved). A damaged record moves with
    // its value when ShiftManaged exchanges records, and leaves the list only
    // through EraseManagedEntry, ClearManaged or a load. Under the managed lock.
    std::map<const _AUTORUN_ENTRY_T*, std::optional<std::vector<cl::StoredValue>>> m_DamagedEntries;
    // The store sections past the 2000th entry that the last load found, with
    // their values as stored (none when even those could not be read: the
    // list then cannot be saved); every save writes them back after the list.
    // Under the managed lock.
    std::vector<std::optional<std::vector<cl::StoredValue>>> m_UnloadedSections;
    std::unique_ptr<cl::CriticalSection> m_ManagedLock;
    std::unique_ptr<cl::CriticalSection> m_InventoryLock;
    bool m_bServiceMode;
    void* m_RpcContext = nullptr;
    std::map<std::wstring, std::wstring> m_ProfileDirs;
    VendorLookups* m_VendorLookups = nullptr;   // the running scan's; under the inventory lock
    CIniHandler m_Ini;
    std::unique_ptr<AutoRunMode> m_Mode;   // chosen once, by the constructor
};
