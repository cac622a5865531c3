// An operating-system handle (a file descriptor) with exactly one owner. It cannot be copied, so
// two objects never close the same descriptor; a move hands the descriptor on.
#pragma once

namespace TLXX::Platform {

class CNativeHandle {
public:
    CNativeHandle() = default;
    explicit CNativeHandle(int descriptor) : m_Descriptor(descriptor) {}
    CNativeHandle(const CNativeHandle&) = delete;
    CNativeHandle& operator=(const CNativeHandle&) = delete;
    CNativeHandle(CNativeHandle&& other) noexcept : m_Descriptor(other.m_Descriptor) {
        other.m_Descriptor = -1;
    }
    CNativeHandle& operator=(CNativeHandle&& other) noexcept;
    ~CNativeHandle() { Close(); }

    bool IsSet() const { return m_Descriptor >= 0; }
    int Get() const { return m_Descriptor; }

    // Closes the descriptor, if any, and leaves the handle null.
    void Close();

private:
    int m_Descriptor = -1;
};

} // namespace TLXX::Platform
