// How the core's wake-ups become topology refreshes: while a refresh is posted and has not run,
// further wake-ups post nothing, so a burst of changes costs one refresh. While a popup menu or a
// dialog is being built (the popup lock) the refresh would pull the window from under it: the gate
// waits up to three one-second ticks for the lock to go, then drops the wake-up; the next one
// starts over.
#pragma once

#include <functional>

namespace RUI {

class CUpdateGate {
public:
    static constexpr int LOCK_TICKS = 3;

    // A wake-up of the core: true when the caller is to post a refresh now. popupLocked tells
    // whether the lock is held; waitTick waits one tick.
    bool OnWakeUp(const std::function<bool()>& popupLocked, const std::function<void()>& waitTick);
    // The posted refresh starts.
    void OnUpdateStarted() { m_bUpdatePending = false; }
    bool UpdatePending() const { return m_bUpdatePending; }

private:
    bool m_bUpdatePending = false;
};

} // namespace RUI
