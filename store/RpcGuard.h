#pragma once
/* The one guard through which every remote call of the control panel goes.
   The RPC run time reports a failed call (no server, server gone mid-call,
   stale or null context) as a structured exception, which C++ cannot catch:
   the guard turns it into its code instead of ending the process.

   The guarded function must not own anything with a destructor: when an
   exception is raised, the frames between it and the guard are left without
   running C++ clean-up. */
#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RpcGuardedCall)(void* argument);

/* Runs call(argument); 0 when it returned, else the code of the exception
   that ended it. Faults of the program itself (access violations, stack
   overflow and the like) are not caught. */
unsigned long RpcGuard(RpcGuardedCall call, void* argument);

#ifdef __cplusplus
}

/* Runs a callable (typically a lambda that makes one stub call) in the guard. */
template <class F>
unsigned long RpcGuarded(F& f)
{
    return RpcGuard([](void* p) { (*static_cast<F*>(p))(); }, &f);
}
template <class F>
unsigned long RpcGuarded(F&& f)
{
    return RpcGuarded(f);
}
#endif
