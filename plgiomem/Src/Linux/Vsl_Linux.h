// SanDisk's VSL management library (vsl_abstraction) as the plugin calls it. The vendor's library
// is not available here; the library built from Vsl_Linux.cpp (libvsl_abstraction.so, for the
// tests only) answers these calls from a JSON state file instead (see there), so this header is
// the one description of the calls that both sides use.
//
// Conventions of every call:
// - The last argument is the caller's error record, filled on failure; it may be null.
// - Handles are opaque 64-bit values, 0 for none. Create, open, set and start calls, and the
//   getters, return a status: 0 is success. vsl_destroy takes the address of the handle variable
//   and clears it.
// - A getter "vsl_<name>" may be read when its guard "vsl_has_<name>" answers true; otherwise it
//   fails and leaves the value untouched. Texts are copied zero-terminated into the caller's
//   buffer, cut to its size.
// - vsl_init answers VSL_NOT_READY while the driver is still starting: try again later.
// - Enumerations start from a cursor of 0; each call moves the cursor to the next item (a handle
//   of it) and answers true, or false at the end. With releasePrevious the item the cursor held is
//   destroyed on the way.
// - vsl_op_wait_for_result blocks until the started operation has ended and answers its result;
//   vsl_fini ends every such wait at once, with a failure.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef std::uint64_t vsl_handle_t;
typedef std::uint64_t vsl_status_t;

// A failure's number and text, as the library fills it.
struct vsl_error_t {
    std::uint64_t number;
    char text[1024];
};

vsl_status_t vsl_init(std::uint64_t flags, vsl_error_t* error);
void vsl_fini(void);

bool vsl_iom_iterate(vsl_handle_t* cursor, bool releasePrevious, vsl_error_t* error);
bool vsl_vsu_iterate(vsl_handle_t device, vsl_handle_t* cursor, bool releasePrevious,
                     vsl_error_t* error);

// A device by its device path (the vsl_device_path of an enumerated device).
vsl_status_t vsl_iom_create_by_name(const char* name, vsl_handle_t* device, vsl_error_t* error);
vsl_status_t vsl_open(vsl_handle_t device, vsl_error_t* error);
vsl_status_t vsl_close(vsl_handle_t device, vsl_error_t* error);
vsl_status_t vsl_destroy(vsl_handle_t* handle, vsl_error_t* error);
// The device's adapter object (its power values).
vsl_status_t vsl_adapter_create(vsl_handle_t device, vsl_handle_t* adapter, vsl_error_t* error);

// The getters of a device (or, where noted, of its adapter object or of a VSU), by value type.
#define VSL_TEXT_GETTERS(X)                                                                        \
    X(serial_number)                                                                               \
    X(board_name)                                                                                  \
    X(product_name)                                                                                \
    X(driver_version)                                                                              \
    X(fw_current_version)                                                                          \
    X(device_path)
#define VSL_INTEGER_GETTERS(X)                                                                     \
    X(pci_bus)                                                                                     \
    X(pci_device)                                                                                  \
    X(pci_function)                                                                                \
    X(pci_domain)                                                                                  \
    X(pci_slot_num)                                                                                \
    X(pci_device_id)                                                                               \
    X(fw_current_major_ver)                                                                        \
    X(fw_current_minor_ver)                                                                        \
    X(fw_current_micro_ver)                                                                        \
    X(fw_current_revision)                                                                         \
    X(external_power_requirement)                                                                  \
    X(iom_state)                                                                                   \
    X(write_throttling_state)                                                                      \
    X(write_throttling_reason)                                                                     \
    X(sector_size_bytes)                                                                           \
    X(rated_endurance_tbytes)                                                                      \
    X(reserve_status)                                                                              \
    X(vsu_state) /* of a VSU */
#define VSL_WIDE_GETTERS(X)                                                                        \
    X(current_errors)                                                                              \
    X(current_warnings)                                                                            \
    X(current_info)                                                                                \
    X(minimal_mode_reason)                                                                         \
    X(factory_size_bytes)                                                                          \
    X(size_bytes)                                                                                  \
    X(first_use_ts) /* seconds since 1970 */                                                       \
    X(origin_ts)    /* seconds since 1970 */                                                       \
    X(total_physical_bytes_read)                                                                   \
    X(total_physical_bytes_written)
#define VSL_FLOAT_GETTERS(X)                                                                       \
    X(temp_internal_deg_c)                                                                         \
    X(temp_internal_warn_deg_c)                                                                    \
    X(temp_setpoint_high_deg_c)                                                                    \
    X(pcie_slot_power_watts)                                                                       \
    X(power_limit_watts) /* of the adapter object */                                               \
    X(reserve_space_pct)                                                                           \
    X(reserve_warning_threshold_percent)                                                           \
    X(rated_writes_remaining_percent)
#define VSL_BOOLEAN_GETTERS(X)                                                                     \
    X(beacon_state)                                                                                \
    X(external_power_connected)

#define VSL_DECLARE_TEXT(name)                                                                     \
    bool vsl_has_##name(vsl_handle_t handle, vsl_error_t* error);                                  \
    vsl_status_t vsl_##name(vsl_handle_t handle, char* text, std::size_t size, vsl_error_t* error);
#define VSL_DECLARE_VALUE(name, type)                                                              \
    bool vsl_has_##name(vsl_handle_t handle, vsl_error_t* error);                                  \
    vsl_status_t vsl_##name(vsl_handle_t handle, type* value, vsl_error_t* error);
#define VSL_DECLARE_INTEGER(name) VSL_DECLARE_VALUE(name, std::uint32_t)
#define VSL_DECLARE_WIDE(name) VSL_DECLARE_VALUE(name, std::uint64_t)
#define VSL_DECLARE_FLOAT(name) VSL_DECLARE_VALUE(name, float)
#define VSL_DECLARE_BOOLEAN(name) VSL_DECLARE_VALUE(name, bool)
VSL_TEXT_GETTERS(VSL_DECLARE_TEXT)
VSL_INTEGER_GETTERS(VSL_DECLARE_INTEGER)
VSL_WIDE_GETTERS(VSL_DECLARE_WIDE)
VSL_FLOAT_GETTERS(VSL_DECLARE_FLOAT)
VSL_BOOLEAN_GETTERS(VSL_DECLARE_BOOLEAN)

// 1 switches the locate beacon on, 0 off.
vsl_status_t vsl_set_beacon_state(vsl_handle_t device, std::uint32_t state, vsl_error_t* error);
// 1 makes the VSU online, 0 offline.
vsl_status_t vsl_set_vsu_state(vsl_handle_t vsu, std::uint32_t state, vsl_error_t* error);

// A low-level format of a device: an operation object, set up and then started.
vsl_status_t vsl_iom_format_create(vsl_handle_t device, vsl_handle_t* format, vsl_error_t* error);
#define VSL_FORMAT_GETTERS(X)                                                                      \
    X(disallow_overformat, bool)                                                                   \
    X(min_sector_size_bytes, std::uint32_t)                                                        \
    X(max_sector_size_bytes, std::uint32_t)                                                        \
    X(sector_size_multiplier, std::uint32_t)                                                       \
    X(power_of_two_sector_size, bool)                                                              \
    X(size_bytes, std::uint64_t)                                                                   \
    X(size_pct, std::uint8_t)                                                                      \
    X(max_size_bytes, std::uint64_t)
#define VSL_DECLARE_FORMAT(name, type)                                                             \
    bool vsl_iom_format_has_##name(vsl_handle_t format, vsl_error_t* error);                       \
    vsl_status_t vsl_iom_format_##name(vsl_handle_t format, type* value, vsl_error_t* error);
VSL_FORMAT_GETTERS(VSL_DECLARE_FORMAT)
// Whether the format object takes a size mode.
bool vsl_iom_format_has_size_mode(vsl_handle_t format, vsl_error_t* error);
vsl_status_t vsl_iom_format_set_sector_size_bytes(vsl_handle_t format, std::uint32_t bytes,
                                                  vsl_error_t* error);
// Mode VSL_SIZE_MODE_OVERFORMAT lets the format go beyond the factory capacity; the format's
// largest size is then the overformatted one.
vsl_status_t vsl_iom_format_set_size_mode(vsl_handle_t format, std::uint32_t mode,
                                          vsl_error_t* error);
vsl_status_t vsl_iom_format_set_size_bytes(vsl_handle_t format, std::uint64_t bytes,
                                           vsl_error_t* error);
vsl_status_t vsl_iom_format_set_size_pct(vsl_handle_t format, std::uint8_t percent,
                                         vsl_error_t* error);

// Attaching and detaching a device: operation objects.
vsl_status_t vsl_iom_attach_create(vsl_handle_t device, vsl_handle_t* operation,
                                   vsl_error_t* error);
vsl_status_t vsl_iom_detach_create(vsl_handle_t device, vsl_handle_t* operation,
                                   vsl_error_t* error);
vsl_status_t vsl_iom_detach_set_force(vsl_handle_t operation, bool force, vsl_error_t* error);

// Operation objects (format, attach, detach).
vsl_status_t vsl_op_start(vsl_handle_t operation, vsl_error_t* error);
vsl_status_t vsl_op_wait_for_result(vsl_handle_t operation, vsl_error_t* error);

} // extern "C"

namespace Vsl {

inline constexpr vsl_status_t SUCCESS = 0;
inline constexpr vsl_status_t NOT_READY = 27;
inline constexpr std::uint32_t SIZE_MODE_OVERFORMAT = 11;

// Device states (vsl_iom_state).
inline constexpr std::uint32_t STATE_DETACHED = 0;
inline constexpr std::uint32_t STATE_ATTACHING = 1;
inline constexpr std::uint32_t STATE_ATTACHED = 2;
inline constexpr std::uint32_t STATE_DETACHING = 3;
inline constexpr std::uint32_t STATE_BUSY = 4;
inline constexpr std::uint32_t STATE_MINIMAL = 5;
inline constexpr std::uint32_t STATE_FAILED = 6;
inline constexpr std::uint32_t STATE_STOPPED = 7;

} // namespace Vsl
