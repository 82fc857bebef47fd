#pragma once
// The icon loader thread: takes requests for the icons of entries' targets,
// fetches each program's small shell icon in the background, adds it to the
// main window's image list and remembers its index.
//
// RequestIcon is called on the main thread (by the grid's painting among
// others) and never waits for the shell: the own lock guards only the map and
// the queue and is never held during a shell call; the image-list lock is
// taken alone, only while an icon is added. A path is queued once; a path
// whose icon could not be had is recorded and not asked for again.
//
// The owner stops the loader (its destructor does) before the image list or
// the image-list lock go.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "CriticalSection.h"
#include "Thread.h"
#include "Unique.h"

// The small shell icon of a path's file type (the file itself is not opened);
// true and a handle the caller owns, or false.
bool GetFileIcon(const std::wstring& path, HICON& icon);

class IconLoader : public cl::Thread {
public:
    IconLoader(bool createSuspended, cl::CriticalSection& imageListLock, HIMAGELIST imageList);
    ~IconLoader() override;

    // The image index of the program that the target starts, or -1 while it
    // is not loaded yet or when it has no icon.
    int32_t RequestIcon(const std::wstring& target);
    // Asks the thread to end and wakes it from its pause.
    void Stop();

    // Set when the grid should repaint; the main window's timer exchanges it
    // with false.
    std::atomic<bool> m_bChanged{false};

    // Where the icons come from; tests replace it to hold the loader inside
    // a slow "shell call".
    using IconSource = bool (*)(const std::wstring& path, HICON& icon);
    static IconSource Source;

protected:
    void Execute() override;

private:
    static constexpr int32_t kQueued = -2;

    cl::CriticalSection m_Lock;                       // the map, the queue, the pending flag
    cl::CriticalSection& m_ImageListLock;
    HIMAGELIST m_ImageList;
    std::map<std::wstring, int32_t> m_Icons;          // program path (upper case) -> index, -1, or queued
    std::unordered_map<std::wstring, std::wstring> m_Keys;   // target as asked -> program path
    std::deque<std::wstring> m_Queue;
    bool m_bPending = false;
    cl::UniqueHandle m_Wake;
};
