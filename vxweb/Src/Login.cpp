// The roles of a login.
#include "Login.h"

namespace VXWEB {

int roleOf(CLogin& login) {
    if (login.IsAdministrator() == 1 || login.IsRaidAdministrator() == 1)
        return 1;
    if (login.IsRaidUser() == 1)
        return 2;
    return 0;
}

} // namespace VXWEB
