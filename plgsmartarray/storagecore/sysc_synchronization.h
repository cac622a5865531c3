// Locks, conditions and event flags of the controller library (results: 1 success, 0 failure; a
// record that is none or not initialised makes every operation on it return 0 and do nothing).
//
// One lock record serves as a plain mutex (_SC_MutexEnter / _SC_MutexLeave, re-entrant for its
// owner) and as the recursive controller lock (_SC_LockAcquire / _SC_LockRelease): every
// storage-core call holds its controller's lock for its whole run, nested calls on one thread only
// count up, and a caller waits without limit while another thread holds the controller.
#pragma once

#include "sysc_types.h"

struct SC_LOCK;
struct SC_CONDITION;
struct SC_EVENT_FLAGS;

int _SC_LockCreate(SC_LOCK** lock);
int _SC_LockDestroy(SC_LOCK* lock);
int _SC_MutexEnter(SC_LOCK* lock);
int _SC_MutexLeave(SC_LOCK* lock);
int _SC_LockAcquire(SC_LOCK* lock);
// A release by a thread that does not own the lock changes nothing.
int _SC_LockRelease(SC_LOCK* lock);

int _SC_ConditionCreate(SC_CONDITION** condition);
int _SC_ConditionDestroy(SC_CONDITION* condition);
int _SC_ConditionSignal(SC_CONDITION* condition);
int _SC_ConditionBroadcast(SC_CONDITION* condition);
// Sleeps on the condition without a time limit, releasing the lock's critical section, which the
// caller holds.
int _SC_ConditionWait(SC_CONDITION* condition, SC_LOCK* lock);
// The same, for at most the given time: a wait between two polls that a signal ends early.
int _SC_ConditionTimedWait(SC_CONDITION* condition, SC_LOCK* lock, SA_DWORD milliseconds);

// Operations of _SC_EventFlagsSet.
inline constexpr SA_DWORD SC_EVENT_FLAGS_OR = 0;
inline constexpr SA_DWORD SC_EVENT_FLAGS_AND = 2;
// Modes of _SC_EventFlagsWait: the test in bits 3-0, whether to wait in bits 31-30.
inline constexpr SA_DWORD SC_EVENT_FLAGS_ANY = 1;
inline constexpr SA_DWORD SC_EVENT_FLAGS_ANY_CLEAR = 2;
inline constexpr SA_DWORD SC_EVENT_FLAGS_ALL = 4;
inline constexpr SA_DWORD SC_EVENT_FLAGS_ALL_CLEAR = 8;
inline constexpr SA_DWORD SC_EVENT_FLAGS_TEST_ONCE = 0x40000000;
inline constexpr SA_DWORD SC_EVENT_FLAGS_WAIT = 0x80000000;

int _SC_EventFlagsCreate(SC_EVENT_FLAGS** flags);
int _SC_EventFlagsDestroy(SC_EVENT_FLAGS* flags);
int _SC_EventFlagsSet(SC_EVENT_FLAGS* flags, SA_DWORD bits, SA_DWORD operation);
// The observed value is the flags AND the bits at the end. In test-once mode the result is 1 even
// when the test did not pass; the observed value tells.
int _SC_EventFlagsWait(SC_EVENT_FLAGS* flags, SA_DWORD bits, SA_DWORD mode, SA_DWORD* observed);
