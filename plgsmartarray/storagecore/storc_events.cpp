// The controller event queue and its reader thread.
//
// Locks: the queue calls take the area's event lock, then the queue mutex; the reader holds the
// queue mutex while it drains and takes the controller lock inside it to drop stale replies, and
// calls the callbacks with the queue mutex held but outside the controller lock. So a thread
// that holds the controller lock must not call the queue calls, and a callback must not call
// them for its own controller.
//
// The reader waits between two polls on the queue's condition for the poll interval rather than
// sleeping it out: a stop, pause or new callback wakes it at once, and a stop never waits for
// the rest of an interval.
#include "storc_events.h"

#include "storc_cda_main.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"
#include "sysc_synchronization.h"
#include "sysc_threads.h"

#include <cstring>

struct SA_EVENT_QUEUE {
    SC_THREAD* thread;
    SA_DWORD poll_interval;
    SA_EVENT_CALLBACK event_callback;
    void* event_context;
    SA_EVENT_CALLBACK serial_log_callback;
    void* serial_log_context;
    SA_BYTE state;
    SA_BYTE mode;
    SC_LOCK* mutex;
    SC_CONDITION* condition;
    PCDA cda;
};

namespace {

constexpr SA_BYTE RUNNING = 0;
constexpr SA_BYTE PAUSED = 1;
constexpr SA_BYTE STOPPING = 2;
constexpr SA_WORD SERIAL_LOG_CLASS = 11;
constexpr SA_DWORD DEFAULT_POLL_INTERVAL = 1000;

// Holds the area's event lock for a scope.
class CEventLock {
public:
    explicit CEventLock(PCDA cda) : m_Lock(cda->event_lock) { _SC_LockAcquire(m_Lock); }
    ~CEventLock() { _SC_LockRelease(m_Lock); }
    CEventLock(const CEventLock&) = delete;
    CEventLock& operator=(const CEventLock&) = delete;

private:
    SC_LOCK* m_Lock;
};

void DestroyQueue(SA_EVENT_QUEUE* queue) {
    if (queue->thread != nullptr) {
        _SC_ThreadDestroy(queue->thread);
    }
    if (queue->condition != nullptr) {
        _SC_ConditionDestroy(queue->condition);
    }
    if (queue->mutex != nullptr) {
        _SC_LockDestroy(queue->mutex);
    }
    SC_FREE(queue);
}

// Drops what the event makes stale, under the controller lock.
void Invalidate(PCDA cda, SA_WORD eventClass, SA_WORD subclass, SA_WORD detail) {
    const CSaControllerLock lock(cda);
    if (eventClass == 2 && subclass == 4) {
        _SC_DebugPrint(3, 0, "Invalidating Controller's cache configuration, event:%u.%u.%u",
                       eventClass, subclass, detail);
        cda->buffer_valid &=
            ~(kValidIdentifyController | kValidControllerParameters | kValidCacheConfigStatus);
        cda->second_valid &= ~kValidReadCachePercent;
    } else if ((eventClass == 3 || eventClass == 200) && subclass == 5 && detail == 0) {
        _SC_DebugPrint(3, 0, "Invalidating Power Mode Buffer, event:%u.%u.%u", eventClass, subclass,
                       detail);
        cda->buffer_valid &= ~kValidPowerModeInformation;
    } else if ((eventClass == 4 || eventClass == 5) && subclass == 0) {
        _SC_DebugPrint(3, 0, "Invalidating Logical/Physical Drive Configuration, event:%u.%u.%u",
                       eventClass, subclass, detail);
        SA_ReinitializeCDA(cda);
    } else if ((eventClass == 14 && subclass <= 1) || eventClass == 201) {
        _SC_DebugPrint(3, 0, "Invalidating Encryption Buffer, event:%u.%u.%u", eventClass, subclass,
                       detail);
        SA_ReinitializeCDA(cda);
    }
}

// Runs on the reader thread with the queue mutex held.
void Drain(SA_EVENT_QUEUE* queue) {
    PCDA cda = queue->cda;
    for (;;) {
        SA_BYTE* event =
            SA_GetNextControllerEvent(cda, queue->mode, queue->serial_log_callback != nullptr);
        if (event == nullptr) {
            return;
        }
        const SA_WORD eventClass = SA_Read16(event, 4);
        if (eventClass == SERIAL_LOG_CLASS) {
            if (queue->serial_log_callback != nullptr) {
                queue->serial_log_callback(cda, event, queue->serial_log_context);
            }
        } else {
            Invalidate(cda, eventClass, SA_Read16(event, 6), SA_Read16(event, 8));
            if (queue->event_callback != nullptr) {
                queue->event_callback(cda, event, queue->event_context);
            }
        }
        SC_FREE(event);
    }
}

void ReaderThread(void* argument) {
    auto* queue = static_cast<SA_EVENT_QUEUE*>(argument);
    _SC_MutexEnter(queue->mutex);
    while (queue->state != STOPPING) {
        if (queue->state != PAUSED && queue->event_callback != nullptr) {
            Drain(queue);
        }
        while (queue->state == PAUSED ||
               (queue->state == RUNNING && queue->event_callback == nullptr)) {
            _SC_DebugPrint(3, 0, "Event reader going to sleep");
            _SC_ConditionWait(queue->condition, queue->mutex);
            _SC_DebugPrint(3, 0, "Event reader woke up");
        }
        if (queue->state != STOPPING && queue->poll_interval > 0) {
            _SC_ConditionTimedWait(queue->condition, queue->mutex, queue->poll_interval);
        }
    }
    _SC_MutexLeave(queue->mutex);
}

// The queue of an area under its event lock; none without a queue or while it stops.
SA_EVENT_QUEUE* Running(PCDA cda) {
    SA_EVENT_QUEUE* queue = cda->event_queue;
    return queue != nullptr && queue->state != STOPPING ? queue : nullptr;
}

} // namespace

void InitializeStorageCore(const char* /*unused*/) {
    if (SA_IsHostLittleEndian() != 1) {
        SC_REPORT_ASSERTION("SA_IsHostLittleEndian()", "Unsupported endianness");
    }
}

void TerminateStorageCore() {}

SA_BYTE* SA_GetNextControllerEvent(PCDA cda, SA_BYTE mode, bool wantSerialLog) {
    if (mode > 3 || !_SA_IsCDA(cda)) {
        return nullptr;
    }
    auto* event = static_cast<SA_BYTE*>(SC_MALLOC(kControllerEventLength));
    if (event == nullptr) {
        SC_REPORT_ASSERTION("next_event != NULL",
                            "Failed to allocate memory for next controller event");
        return nullptr;
    }
    std::memset(event, 0, kControllerEventLength);
    const SA_DWORD parameter =
        (static_cast<SA_DWORD>(mode & 0x3) << 4) | (wantSerialLog ? 0x8001u : 0x1u);
    if (!_SA_BMICRead(cda->controller_descriptor, 0xD0, parameter, 0, event,
                      kControllerEventLength) ||
        (SA_Read16(event, 4) == 0 && SA_Read16(event, 6) == 0 && SA_Read16(event, 8) == 0)) {
        SC_FREE(event);
        return nullptr;
    }
    if (SA_Read16(event, 4) == SERIAL_LOG_CLASS && !wantSerialLog) {
        _SC_DebugPrint(1, 0, "We got an unexpected serial log event when we did not request it");
    }
    return event;
}

SA_BYTE SA_StartControllerEventQueue(PCDA cda, SA_BYTE mode) {
    if (mode > 3) {
        return 1;
    }
    if (!_SA_IsCDA(cda)) {
        return 3;
    }
    const CEventLock lock(cda);
    if (cda->event_queue != nullptr) {
        return 2;
    }
    auto* queue = static_cast<SA_EVENT_QUEUE*>(SC_MALLOC(sizeof(SA_EVENT_QUEUE)));
    if (queue == nullptr) {
        SC_REPORT_ASSERTION("queue != NULL", "Failed to create event queue");
        return 3;
    }
    std::memset(static_cast<void*>(queue), 0, sizeof(SA_EVENT_QUEUE));
    queue->poll_interval = DEFAULT_POLL_INTERVAL;
    queue->state = RUNNING;
    queue->mode = mode;
    queue->cda = cda;
    const char* failure = nullptr;
    if (_SC_LockCreate(&queue->mutex) == 0) {
        failure = "Failed to create event queue mutex lock";
    } else if (_SC_ConditionCreate(&queue->condition) == 0) {
        failure = "Failed to create event queue condition variable";
    } else if (_SC_ThreadCreate(&queue->thread) == 0) {
        failure = "Failed to create event queue thread";
    } else {
        cda->event_queue = queue;
        if (_SC_ThreadStart(queue->thread, ReaderThread, queue) == 0) {
            failure = "Failed to start event queue thread";
            cda->event_queue = nullptr;
        }
    }
    if (failure != nullptr) {
        _SC_DebugPrint(1, 0, "%s:%d: Assertion `success' failed: %s\n", __func__, __LINE__,
                       failure);
        DestroyQueue(queue);
        return 3;
    }
    return 0;
}

SA_BYTE SA_StopControllerEventQueue(PCDA cda) {
    if (!_SA_IsCDA(cda)) {
        return 1;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = cda->event_queue;
    if (queue == nullptr) {
        return 1;
    }
    _SC_MutexEnter(queue->mutex);
    queue->state = STOPPING;
    queue->poll_interval = 0;
    _SC_ConditionBroadcast(queue->condition);
    _SC_MutexLeave(queue->mutex);
    if (_SC_ThreadJoin(queue->thread) == 0) {
        // The reader may still run: its queue stays, as stopping, so that it ends on its own.
        SC_REPORT_ASSERTION("success", "Failed to stop event queue thread");
        return 2;
    }
    cda->event_queue = nullptr;
    DestroyQueue(queue);
    return 0;
}

SA_BYTE SA_PauseControllerEventQueue(PCDA cda) {
    if (!_SA_IsCDA(cda)) {
        return 1;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = Running(cda);
    if (queue == nullptr) {
        return 1;
    }
    _SC_MutexEnter(queue->mutex);
    SA_BYTE result = 2;
    if (queue->state != PAUSED) {
        queue->state = PAUSED;
        _SC_ConditionBroadcast(queue->condition);
        result = 0;
    }
    _SC_MutexLeave(queue->mutex);
    return result;
}

SA_BYTE SA_ResumeControllerEventQueue(PCDA cda) {
    if (!_SA_IsCDA(cda)) {
        return 1;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = Running(cda);
    if (queue == nullptr) {
        return 1;
    }
    _SC_MutexEnter(queue->mutex);
    SA_BYTE result = 2;
    if (queue->state != RUNNING) {
        queue->state = RUNNING;
        _SC_ConditionBroadcast(queue->condition);
        result = 0;
    }
    _SC_MutexLeave(queue->mutex);
    return result;
}

bool SA_SetControllerEventCallback(PCDA cda, SA_EVENT_CALLBACK callback, void* context) {
    if (!_SA_IsCDA(cda)) {
        return true;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = Running(cda);
    if (queue == nullptr) {
        return true;
    }
    _SC_MutexEnter(queue->mutex);
    queue->event_callback = callback;
    queue->event_context = context;
    _SC_ConditionBroadcast(queue->condition);
    _SC_MutexLeave(queue->mutex);
    return false;
}

bool SA_SetControllerSerialLogCallback(PCDA cda, SA_EVENT_CALLBACK callback, void* context) {
    if (!_SA_IsCDA(cda)) {
        return true;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = Running(cda);
    if (queue == nullptr) {
        return true;
    }
    _SC_MutexEnter(queue->mutex);
    queue->serial_log_callback = callback;
    queue->serial_log_context = context;
    _SC_MutexLeave(queue->mutex);
    return false;
}

bool SA_SetControllerEventPollInterval(PCDA cda, SA_DWORD milliseconds) {
    if (!_SA_IsCDA(cda)) {
        return true;
    }
    const CEventLock lock(cda);
    SA_EVENT_QUEUE* queue = Running(cda);
    if (queue == nullptr) {
        return true;
    }
    _SC_MutexEnter(queue->mutex);
    queue->poll_interval = milliseconds;
    _SC_MutexLeave(queue->mutex);
    return false;
}
