#pragma once
// Puts a value into a process-wide variable for the life of the object and
// the earlier value back on every path, early returns and failed checks
// included. For the few process-wide seams tests replace (the session entry
// points, a fault injected into the server routines, the store's local clock).
namespace cl {

template <class T>
class ScopedOverride {
public:
    ScopedOverride(T& target, T value) : target_(target), saved_(target) { target_ = value; }
    ~ScopedOverride() { target_ = saved_; }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    T& target_;
    T saved_;
};

}  // namespace cl
