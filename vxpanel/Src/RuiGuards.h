// The server's own checks before it runs what a client asked for. The window only greys out the
// entries a user may not choose; a client can send any event it likes, so every action, every
// Apply and every write-access request asks these again with the session's own role and the
// core's current pre-check, and a refusal changes nothing in the core.
#pragma once

#include <cstdint>
#include <functional>

namespace PI {
class COperation;
}

namespace RUI {

class CMpx;

enum class GuardResult {
    ALLOWED,
    NO_OBJECT,    // the object is gone, or has id 0
    NO_OPERATION, // the object does not offer the operation (to the GUI)
    REFUSED,      // locked object, the role does not allow it, or the core's check says no
};

// Checks an operation of an object for a session with the given role. The role is checked before
// the core is asked, so a refused user causes no call of any plugin; an allowed one gets the
// core's pre-check run again. On ALLOWED, *operation points to the operation in the looked-up
// object (valid until the next refresh pair).
GuardResult CheckOperationAllowed(CMpx& mpx, std::uint64_t objectId, std::int32_t operationId,
                                  bool admin, PI::COperation** operation);

// What a write-access request needs of the window: the question whether to take the access from
// another client, the error box, and the execution of an operation (the session runs it on its
// worker and waits for it).
struct WRITE_ACCESS_UI {
    std::function<bool()> askForce;
    std::function<void(const PI::COperation&, unsigned result)> showError;
    std::function<unsigned(std::uint64_t objectId, PI::COperation&)> execute;
};

// Obtains the core's write access for the session: true when it holds it afterwards. A session
// without the admin role, a missing multiplexer object or a missing operation is a failure (the
// session does not hold the access then, so it must not say so). admin is the session's role as
// it stands, read again after the request ran: a request refused because the user lost the role
// meanwhile shows the refusal and asks no force question.
bool RequestWriteAccess(CMpx& mpx, const bool& admin, bool& writeAccess, const WRITE_ACCESS_UI& ui);

// Gives the core's write access back: true when the session no longer holds it. A failed release
// shows its error and leaves the session holding the access (the box then shows read-only access
// while the core still counts the session as its writer).
bool ReleaseWriteAccess(CMpx& mpx, bool& writeAccess, const WRITE_ACCESS_UI& ui);

// What the access box's selection asks for: index 1 (write access) without it, a request; index 0
// (read only) with it, a release; anything else, nothing.
enum class AccessBoxStep { NOTHING, REQUEST, RELEASE };
AccessBoxStep AccessBoxStepOf(int index, bool writeAccess);

} // namespace RUI
