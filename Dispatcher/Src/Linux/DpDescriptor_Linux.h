// A file descriptor owned by one object and closed with it.
#pragma once

#include <unistd.h>

namespace DP::Linux {

class CDescriptor {
public:
    explicit CDescriptor(int descriptor) : m_hDescriptor(descriptor) {}
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    ~CDescriptor() {
        if (m_hDescriptor >= 0)
            ::close(m_hDescriptor);
    }
    // The descriptor, or a negative number when it could not be opened.
    int Get() const { return m_hDescriptor; }
    // Closes the descriptor held and holds the one given.
    void Reset(int descriptor = -1) {
        if (m_hDescriptor >= 0)
            ::close(m_hDescriptor);
        m_hDescriptor = descriptor;
    }

private:
    int m_hDescriptor;
};

} // namespace DP::Linux
