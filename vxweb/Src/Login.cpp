// The roles of a login, and the seats of the logins in flight.
#include "Login.h"

#include <algorithm>

namespace VXWEB {

int roleOf(CLogin& login) {
    if (login.IsAdministrator() == 1 || login.IsRaidAdministrator() == 1)
        return 1;
    if (login.IsRaidUser() == 1)
        return 2;
    return 0;
}

CLoginSeats::Seat::Seat(CLoginSeats& seats, std::string group)
    : m_seats(seats), m_group(std::move(group)) {
    std::lock_guard<std::mutex> lock(m_seats.m_sync);
    unsigned& taken = m_seats.m_taken[m_group];
    m_taken = taken < PER_GROUP;
    if (m_taken)
        ++taken;
}

CLoginSeats::Seat::~Seat() {
    if (!m_taken)
        return;
    std::lock_guard<std::mutex> lock(m_seats.m_sync);
    auto it = m_seats.m_taken.find(m_group);
    if (it != m_seats.m_taken.end() && --it->second == 0)
        m_seats.m_taken.erase(it);
}

} // namespace VXWEB
