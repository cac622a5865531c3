// The controller's events and the library's start and end. Per controller an event queue runs a
// reader thread that polls the controller's event log (one 512-byte entry per BMIC 0xD0 read),
// drops the cached parts of the controller data area that an event makes stale, and hands every
// event to the caller's callback on the reader thread. The callbacks run with the queue's mutex
// held: a callback must not call the queue's own calls for the same controller.
#pragma once

#include "storc_cda.h"

// The event as the controller returns it: class at 4, subclass at 6, detail at 8 (16 bits each),
// the message text at 74.
inline constexpr SA_DWORD kControllerEventLength = 512;
using SA_EVENT_CALLBACK = void (*)(PCDA cda, const SA_BYTE* event, void* context);

void InitializeStorageCore(const char* unused);
void TerminateStorageCore();

// A new event the caller frees (_SC_Free), or none.
SA_BYTE* SA_GetNextControllerEvent(PCDA cda, SA_BYTE mode, bool wantSerialLog);
// 0 started; 1 mode above 3; 2 a queue exists; 3 a resource failed.
SA_BYTE SA_StartControllerEventQueue(PCDA cda, SA_BYTE mode);
// 0 stopped; 1 no queue; 2 the reader could not be joined.
SA_BYTE SA_StopControllerEventQueue(PCDA cda);
// 0 done; 1 no queue or stopping; 2 already so.
SA_BYTE SA_PauseControllerEventQueue(PCDA cda);
SA_BYTE SA_ResumeControllerEventQueue(PCDA cda);
// false set; true no queue or stopping.
bool SA_SetControllerEventCallback(PCDA cda, SA_EVENT_CALLBACK callback, void* context);
bool SA_SetControllerSerialLogCallback(PCDA cda, SA_EVENT_CALLBACK callback, void* context);
bool SA_SetControllerEventPollInterval(PCDA cda, SA_DWORD milliseconds);
