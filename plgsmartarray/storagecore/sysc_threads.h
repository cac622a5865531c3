// Threads, sleeping and the process of the controller library. A thread starts only once its
// record holds its identifier, as a thread created suspended and then resumed would.
#pragma once

#include "sysc_types.h"

struct SC_THREAD;

using SC_THREAD_ROUTINE = void (*)(void* argument);

int _SC_ThreadCreate(SC_THREAD** thread);
// Frees the record; a thread that was never joined runs on, detached.
int _SC_ThreadDestroy(SC_THREAD* thread);
int _SC_ThreadStart(SC_THREAD* thread, SC_THREAD_ROUTINE routine, void* argument);
// Waits without limit for the thread to end.
int _SC_ThreadJoin(SC_THREAD* thread);

void _SC_Sleep(SA_DWORD milliseconds);
SA_DWORD _SC_GetCurrentThreadId();
SA_DWORD _SC_GetCurrentProcessId();
