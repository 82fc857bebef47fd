/* The guard of RpcGuard.h. One __try1 per translation unit: its labels are
   fixed names in the assembly. */
#include <windows.h>
#include <excpt.h>

#include "RpcGuard.h"

/* Not in winnt.h. */
#define GUARD_STATUS_INSTRUCTION_MISALIGNMENT 0xC00000AAUL
#define GUARD_STATUS_POSSIBLE_DEADLOCK 0xC0000194UL
#define GUARD_STATUS_HANDLE_NOT_CLOSABLE 0xC0000235UL

static _Thread_local volatile unsigned long t_exceptionCode;

/* Like the run time's own RPC exception filter: faults of the program are
   left to the process's crash handling, everything else is handled. */
/* Named in the guard's unwind data only: kept by "used". */
static __attribute__((used)) LONG GuardFilter(EXCEPTION_POINTERS* pointers, void* frame)
{
    (void)frame;
    DWORD code = pointers->ExceptionRecord->ExceptionCode;
    switch (code) {
    case STATUS_ACCESS_VIOLATION:
    case STATUS_DATATYPE_MISALIGNMENT:
    case STATUS_BREAKPOINT:
    case STATUS_ILLEGAL_INSTRUCTION:
    case STATUS_PRIVILEGED_INSTRUCTION:
    case GUARD_STATUS_INSTRUCTION_MISALIGNMENT:
    case STATUS_STACK_OVERFLOW:
    case GUARD_STATUS_POSSIBLE_DEADLOCK:
    case STATUS_IN_PAGE_ERROR:
    case STATUS_GUARD_PAGE_VIOLATION:
    case GUARD_STATUS_HANDLE_NOT_CLOSABLE:
        return EXCEPTION_CONTINUE_SEARCH;
    default:
        t_exceptionCode = code;
        return EXCEPTION_EXECUTE_HANDLER;
    }
}

/* Kept out of line so that the call stays between the guard's labels. */
static __attribute__((noinline)) void CallInRange(RpcGuardedCall call, void* argument)
{
    call(argument);
    __asm__ __volatile__("" ::: "memory");
}

/* Read afresh after the guard: registers are not to be trusted after the
   jump from the handler. */
static __attribute__((noinline)) unsigned long TakeExceptionCode(void)
{
    unsigned long code = t_exceptionCode;
    t_exceptionCode = 0;
    return code;
}

unsigned long RpcGuard(RpcGuardedCall call, void* argument)
{
    t_exceptionCode = 0;
    __try1(GuardFilter)
        CallInRange(call, argument);
    __except1
    return TakeExceptionCode();
}
