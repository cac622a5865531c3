// Locks, conditions and event flags over the standard library's re-entrant mutex and condition
// variables; a condition wait always re-checks its predicate after waking.
#include "sysc_synchronization.h"

#include "sysc_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct SC_LOCK {
    SA_DWORD initialized = 0;
    std::recursive_mutex criticalSection;
    SA_DWORD conditionReady = 0;
    std::condition_variable_any condition;
    SA_DWORD owner = 0;
    SA_INT32 count = 0;
};

struct SC_CONDITION {
    SA_DWORD valid = 0;
    std::condition_variable_any condition;
};

struct SC_EVENT_FLAGS {
    SA_DWORD flags = 0;
    SC_LOCK* lock = nullptr;
    SA_DWORD valid = 0;
};

namespace {

bool Usable(const SC_LOCK* lock) {
    return lock != nullptr && lock->initialized != 0;
}

} // namespace

int _SC_LockCreate(SC_LOCK** lock) {
    if (lock == nullptr) {
        return 0;
    }
    *lock = new (std::nothrow) SC_LOCK;
    if (*lock == nullptr) {
        return 0;
    }
    (*lock)->initialized = 1;
    (*lock)->conditionReady = 1;
    return 1;
}

int _SC_LockDestroy(SC_LOCK* lock) {
    if (lock == nullptr) {
        return 0;
    }
    lock->initialized = 0;
    lock->conditionReady = 0;
    lock->owner = 0;
    lock->count = 0;
    delete lock;
    return 1;
}

int _SC_MutexEnter(SC_LOCK* lock) {
    if (!Usable(lock)) {
        return 0;
    }
    lock->criticalSection.lock();
    return 1;
}

int _SC_MutexLeave(SC_LOCK* lock) {
    if (!Usable(lock)) {
        return 0;
    }
    lock->criticalSection.unlock();
    return 1;
}

int _SC_LockAcquire(SC_LOCK* lock) {
    if (!Usable(lock) || lock->conditionReady == 0) {
        return 0;
    }
    const SA_DWORD self = _SC_GetCurrentThreadId();
    std::unique_lock guard(lock->criticalSection);
    if (lock->count > 0 && lock->owner == self) {
        ++lock->count;
        return 1;
    }
    lock->condition.wait(guard, [lock] { return lock->count <= 0; });
    lock->owner = self;
    lock->count = 1;
    return 1;
}

int _SC_LockRelease(SC_LOCK* lock) {
    if (!Usable(lock)) {
        return 0;
    }
    const SA_DWORD self = _SC_GetCurrentThreadId();
    std::unique_lock guard(lock->criticalSection);
    if (lock->count > 0 && lock->owner == self) {
        if (--lock->count <= 0) {
            lock->count = 0;
            lock->condition.notify_one();
        }
    }
    return 1;
}

int _SC_ConditionCreate(SC_CONDITION** condition) {
    if (condition == nullptr) {
        return 0;
    }
    *condition = new (std::nothrow) SC_CONDITION;
    if (*condition == nullptr) {
        return 0;
    }
    (*condition)->valid = 1;
    return 1;
}

int _SC_ConditionDestroy(SC_CONDITION* condition) {
    if (condition == nullptr || condition->valid == 0) {
        return 0;
    }
    condition->valid = 0;
    delete condition;
    return 1;
}

int _SC_ConditionSignal(SC_CONDITION* condition) {
    if (condition == nullptr || condition->valid == 0) {
        return 0;
    }
    condition->condition.notify_one();
    return 1;
}

int _SC_ConditionBroadcast(SC_CONDITION* condition) {
    if (condition == nullptr || condition->valid == 0) {
        return 0;
    }
    condition->condition.notify_all();
    return 1;
}

int _SC_ConditionWait(SC_CONDITION* condition, SC_LOCK* lock) {
    if (condition == nullptr || condition->valid == 0 || !Usable(lock)) {
        return 0;
    }
    condition->condition.wait(lock->criticalSection);
    return 1;
}

int _SC_ConditionTimedWait(SC_CONDITION* condition, SC_LOCK* lock, SA_DWORD milliseconds) {
    if (condition == nullptr || condition->valid == 0 || !Usable(lock)) {
        return 0;
    }
    condition->condition.wait_for(lock->criticalSection, std::chrono::milliseconds(milliseconds));
    return 1;
}

int _SC_EventFlagsCreate(SC_EVENT_FLAGS** flags) {
    if (flags == nullptr) {
        return 0;
    }
    *flags = new (std::nothrow) SC_EVENT_FLAGS;
    if (*flags == nullptr) {
        return 0;
    }
    if (_SC_LockCreate(&(*flags)->lock) == 0) {
        delete *flags;
        *flags = nullptr;
        return 0;
    }
    (*flags)->valid = 1;
    return 1;
}

int _SC_EventFlagsDestroy(SC_EVENT_FLAGS* flags) {
    if (flags == nullptr || flags->valid == 0) {
        return 0;
    }
    flags->valid = 0;
    _SC_LockDestroy(flags->lock);
    delete flags;
    return 1;
}

int _SC_EventFlagsSet(SC_EVENT_FLAGS* flags, SA_DWORD bits, SA_DWORD operation) {
    if (flags == nullptr || flags->valid == 0) {
        return 0;
    }
    std::unique_lock guard(flags->lock->criticalSection);
    if (operation == SC_EVENT_FLAGS_OR) {
        flags->flags |= bits;
    } else if (operation == SC_EVENT_FLAGS_AND) {
        flags->flags &= bits;
    } else {
        return 0;
    }
    flags->lock->condition.notify_all();
    return 1;
}

int _SC_EventFlagsWait(SC_EVENT_FLAGS* flags, SA_DWORD bits, SA_DWORD mode, SA_DWORD* observed) {
    if (flags == nullptr || flags->valid == 0) {
        return 0;
    }
    const SA_DWORD test = mode & 0x0F;
    const SA_DWORD wait = mode & 0xC0000000;
    if ((test != SC_EVENT_FLAGS_ANY && test != SC_EVENT_FLAGS_ANY_CLEAR &&
         test != SC_EVENT_FLAGS_ALL && test != SC_EVENT_FLAGS_ALL_CLEAR) ||
        (wait != SC_EVENT_FLAGS_TEST_ONCE && wait != SC_EVENT_FLAGS_WAIT)) {
        return 0;
    }
    const bool all = test == SC_EVENT_FLAGS_ALL || test == SC_EVENT_FLAGS_ALL_CLEAR;
    const auto passes = [&] {
        return all ? (flags->flags & bits) == bits : (flags->flags & bits) != 0;
    };
    std::unique_lock guard(flags->lock->criticalSection);
    if (wait == SC_EVENT_FLAGS_WAIT) {
        flags->lock->condition.wait(guard, passes);
    }
    const SA_DWORD seen = flags->flags & bits;
    if (observed != nullptr) {
        *observed = seen;
    }
    if ((test == SC_EVENT_FLAGS_ANY_CLEAR || test == SC_EVENT_FLAGS_ALL_CLEAR) && passes()) {
        flags->flags &= ~bits;
    }
    return 1;
}
