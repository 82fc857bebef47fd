#pragma once
// One owner type for every kind of OS handle: the handle is closed by the
// destructor on every path, so no close call appears anywhere else.
#include <windows.h>

namespace cl {

template <class Traits>
class Unique {
public:
    using type = typename Traits::type;
    explicit Unique(type h = Traits::invalid()) : h_(h) {}
    ~Unique() { reset(); }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : h_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept { reset(o.release()); return *this; }

    type get() const { return h_; }
    type* put() { reset(); return &h_; }   // for out-parameters
    explicit operator bool() const { return h_ != Traits::invalid(); }
    type release() { type h = h_; h_ = Traits::invalid(); return h; }
    void reset(type h = Traits::invalid())
    {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }

private:
    type h_;
};

struct RegKeyTraits {
    using type = HKEY;
    static type invalid() { return nullptr; }
    static void close(type h) { RegCloseKey(h); }
};
struct HandleTraits {            // handles whose "none" is null (processes, threads, events, mutexes)
    using type = HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseHandle(h); }
};
struct FileHandleTraits {        // CreateFile, CreateToolhelp32Snapshot: "none" is INVALID_HANDLE_VALUE
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { FindClose(h); }
};
struct ScHandleTraits {
    using type = SC_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseServiceHandle(h); }
};
struct LocalTraits {
    using type = HLOCAL;
    static type invalid() { return nullptr; }
    static void close(type h) { LocalFree(h); }
};
template <class T>
struct CoTaskMemTraits {         // memory the shell and COM hand out (CoTaskMemFree)
    using type = T*;
    static type invalid() { return nullptr; }
    static void close(type p) { CoTaskMemFree(p); }
};
struct ModuleTraits {
    using type = HMODULE;
    static type invalid() { return nullptr; }
    static void close(type h) { FreeLibrary(h); }
};
struct GdiObjectTraits {
    using type = HGDIOBJ;
    static type invalid() { return nullptr; }
    static void close(type h) { DeleteObject(h); }
};

using UniqueKey = Unique<RegKeyTraits>;
using UniqueHandle = Unique<HandleTraits>;
using UniqueFile = Unique<FileHandleTraits>;
using UniqueFind = Unique<FindHandleTraits>;
using UniqueScHandle = Unique<ScHandleTraits>;
using UniqueLocal = Unique<LocalTraits>;
template <class T>
using UniqueCoTaskMem = Unique<CoTaskMemTraits<T>>;
using UniqueModule = Unique<ModuleTraits>;
using UniqueGdiObject = Unique<GdiObjectTraits>;

// Owner of the two handles CreateProcess* fills in: both are closed on every
// path, so a caller that only needs to know the process started keeps neither.
class UniqueProcessInformation {
public:
    UniqueProcessInformation() = default;
    ~UniqueProcessInformation() { reset(); }
    UniqueProcessInformation(const UniqueProcessInformation&) = delete;
    UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;

    const PROCESS_INFORMATION& get() const { return pi_; }
    PROCESS_INFORMATION* put() { reset(); return &pi_; }   // for the out-parameter
    void reset()
    {
        if (pi_.hThread) CloseHandle(pi_.hThread);
        if (pi_.hProcess) CloseHandle(pi_.hProcess);
        pi_ = PROCESS_INFORMATION{};
    }

private:
    PROCESS_INFORMATION pi_{};
};

// Owner of a COM interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() { reset(); return &p_; }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { if (p_) { p_->Release(); p_ = nullptr; } }
private:
    T* p_ = nullptr;
};

}  // namespace cl
