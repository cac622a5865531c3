// The plugin's side of the VSL library's calls: an error record, a handle that is destroyed with
// its scope, and readings that are taken only when their guard allows them.
#pragma once

#include "Linux/Vsl_Linux.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace NAMESPACE_plgiomem {

// The caller's error record, empty until a call fills it.
struct CVslError : vsl_error_t {
    CVslError() : vsl_error_t{0, {}} {}
    const char* Text() const { return text; }
};

// A handle of the library, destroyed when the object goes.
class CVslHandle {
public:
    CVslHandle() = default;
    CVslHandle(const CVslHandle&) = delete;
    CVslHandle& operator=(const CVslHandle&) = delete;
    ~CVslHandle() { Destroy(); }

    vsl_handle_t Get() const { return m_Handle; }
    vsl_handle_t* Out() { return &m_Handle; }
    void Destroy() {
        if (m_Handle != 0) {
            vsl_destroy(&m_Handle, nullptr);
        }
    }

private:
    vsl_handle_t m_Handle = 0;
};

// A value, read only when its guard answers true; false leaves the value as it was.
template <class T>
bool ReadVsl(bool (*has)(vsl_handle_t, vsl_error_t*),
             vsl_status_t (*get)(vsl_handle_t, T*, vsl_error_t*), vsl_handle_t handle, T& value) {
    CVslError error;
    T read{};
    if (!has(handle, &error) || get(handle, &read, &error) != Vsl::SUCCESS) {
        return false;
    }
    value = read;
    return true;
}

// A text, read only when its guard allows it. A text that the library leaves without its end in
// the buffer is no answer (another version of the library, a corrupted state): false, and when
// nonsense is given it is told there.
inline bool ReadVslText(bool (*has)(vsl_handle_t, vsl_error_t*),
                        vsl_status_t (*get)(vsl_handle_t, char*, std::size_t, vsl_error_t*),
                        vsl_handle_t handle, std::string& value, std::string* nonsense = nullptr) {
    CVslError error;
    char text[1024] = {};
    if (!has(handle, &error) || get(handle, text, sizeof text, &error) != Vsl::SUCCESS) {
        return false;
    }
    const std::size_t length = strnlen(text, sizeof text);
    if (length == sizeof text) {
        if (nonsense != nullptr && nonsense->empty()) {
            *nonsense = "a text without its end";
        }
        return false;
    }
    value.assign(text, length);
    return true;
}

// The device's serial, which tells it from another device put in its place. A serial the library
// answers empty, blank or with what no serial holds (printable ASCII) is no answer: false, and
// told in nonsense.
inline bool ReadVslSerial(vsl_handle_t device, std::string& serial, std::string& nonsense) {
    std::string text;
    if (!ReadVslText(vsl_has_serial_number, vsl_serial_number, device, text, &nonsense)) {
        return false;
    }
    const bool printable =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (!printable || text.find_first_not_of(' ') == std::string::npos) {
        if (nonsense.empty()) {
            nonsense = "a serial that is empty or not printable";
        }
        return false;
    }
    serial = text;
    return true;
}

// The guard and getter of one name: VSL(serial_number) gives vsl_has_serial_number,
// vsl_serial_number.
#define VSL(name) vsl_has_##name, vsl_##name
#define VSL_FORMAT(name) vsl_iom_format_has_##name, vsl_iom_format_##name

} // namespace NAMESPACE_plgiomem
