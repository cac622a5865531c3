// The worker of a hardware plugin and its stop (PiPluginWorker.h).
#include "PiPluginWorker.h"

#include "PiIds.h"
#include "PiModule.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"

namespace PI {

namespace {

constexpr unsigned SIGNALLED = 1;
constexpr unsigned WAIT_TIMEOUT = 130;

} // namespace

bool ChangesHardware(std::int32_t operationId) {
    switch (operationId) {
    case OP_GET_EVENTS:
    case OP_GET_RAID_LEVEL_INFORMATION:
    case OP_GET_RAID_MIGRATION_INFORMATION:
    case OP_GET_LOGICAL_DRIVE_CONFIGURATION:
    case OP_GET_COLLECTION_FOR_DEDICATED_HOTSPARE:
    case OP_GET_COLLECTION_FOR_REPLACE_MISSING:
    case OP_GET_COLLECTION_FOR_COPY_BACK:
    case OP_GET_COLLECTION_FOR_HEAL_ARRAY:
    case OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE:
        return false;
    default:
        return true;
    }
}

bool EndsObjects(std::int32_t operationId) {
    switch (operationId) {
    case OP_DELETE:
    case OP_DELETE_LAST_LOGICAL_DRIVE:
    case OP_DELETE_ALL_LOGICAL_DRIVES:
    case OP_CLEAR_CONFIGURATION:
        return true;
    default:
        return false;
    }
}

bool MakesOrEndsObjects(std::int32_t operationId) {
    switch (operationId) {
    case OP_CREATE_LOGICAL_DRIVE:
    case OP_CREATE_VOLUME:
    case OP_IMPORT_FOREIGN_CONFIGURATION:
    case OP_HANDLE_FOREIGN_CONFIGURATION:
        return true;
    default:
        return EndsObjects(operationId);
    }
}

void WakeCore(IPLUGINAPI& plugin) {
    TLX::Threading::CSyncGuard interrupts;
    TLX::Threading::CCurrentThread().EnableInterrupt(interrupts, 0);
    plugin.Notify();
}

bool CPluginWorker::Start(std::function<void()> body) {
    return m_Thread.Start(std::move(body), __builtin_return_address(0));
}

bool CPluginWorker::Start(std::function<void()> body, const void* startedFrom) {
    return m_Thread.Start(std::move(body), startedFrom);
}

void CPluginWorker::Loop(const std::function<void(WorkerWake)>& cycle,
                         const std::function<unsigned()>& interval, unsigned firstWait) {
    TLX::Threading::CWaitInterval wait(firstWait);
    TLX::Threading::CWaiter waiter;
    waiter << m_Force << m_Stop << m_Private;
    for (;;) {
        const unsigned woken = waiter.Wait(wait, false);
        if (woken == 1) {
            cycle(WorkerWake::Forced);
        } else if (woken == WAIT_TIMEOUT) {
            cycle(WorkerWake::Interval);
        } else if (woken == 3) {
            cycle(WorkerWake::Private);
        } else {
            return;
        }
        wait.Restart(interval());
    }
}

bool CPluginWorker::Stop(unsigned waitMs, unsigned afterInterruptMs,
                         const std::function<void()>& interrupting) {
    if (m_Stop.Init(false, true) == SIGNALLED) {
        m_Stop.Set();
    }
    TLX::Threading::CThrowState ts;
    bool ended = false;
    try {
        ended = m_Thread.WaitEnded(waitMs);
        if (!ended) {
            if (interrupting) {
                interrupting();
            }
            m_Thread.Interrupt();
            ended = m_Thread.WaitEnded(afterInterruptMs);
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        m_Thread.Interrupt();
        ended = m_Thread.WaitEnded(afterInterruptMs);
    }
    if (!ended) {
        m_Thread.Abandon();
        m_Abandoned = true;
        return false;
    }
    m_Thread.Join();
    m_Abandoned = false;
    return true;
}

} // namespace PI
