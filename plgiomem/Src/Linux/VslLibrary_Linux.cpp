// The plugin's calls of the VSL library (Vsl_Linux.h), each bound to the library's call of that
// name on first use (VslLibrary_Linux.h). A call the library lacks answers as a failed one;
// Initialize does not start without every call.
#include "Linux/VslLibrary_Linux.h"

#include "Linux/PiVendor_Linux.h"
#include "Linux/Vsl_Linux.h"

namespace {

PI::Linux::CVendorLibrary& Library() {
    static PI::Linux::CVendorLibrary library(VX_VSL_LIBRARY);
    return library;
}

constexpr vsl_status_t FAILED = 1;

} // namespace

// result, name, the answer when the call is missing, parameters, arguments.
#define VSL_CALLS(X)                                                                               \
    X(vsl_status_t, vsl_init, FAILED, (std::uint64_t f, vsl_error_t * e), (f, e))                  \
    X(void, vsl_fini, void(), (void), ())                                                          \
    X(bool, vsl_iom_iterate, false, (vsl_handle_t * c, bool r, vsl_error_t* e), (c, r, e))         \
    X(bool, vsl_vsu_iterate, false, (vsl_handle_t d, vsl_handle_t * c, bool r, vsl_error_t* e),    \
      (d, c, r, e))                                                                                \
    X(vsl_status_t, vsl_iom_create_by_name, FAILED,                                                \
      (const char* n, vsl_handle_t* d, vsl_error_t* e), (n, d, e))                                 \
    X(vsl_status_t, vsl_open, FAILED, (vsl_handle_t d, vsl_error_t * e), (d, e))                   \
    X(vsl_status_t, vsl_close, FAILED, (vsl_handle_t d, vsl_error_t * e), (d, e))                  \
    X(vsl_status_t, vsl_destroy, FAILED, (vsl_handle_t * h, vsl_error_t * e), (h, e))              \
    X(vsl_status_t, vsl_adapter_create, FAILED,                                                    \
      (vsl_handle_t d, vsl_handle_t * a, vsl_error_t * e), (d, a, e))                              \
    X(vsl_status_t, vsl_set_beacon_state, FAILED,                                                  \
      (vsl_handle_t d, std::uint32_t s, vsl_error_t * e), (d, s, e))                               \
    X(vsl_status_t, vsl_set_vsu_state, FAILED, (vsl_handle_t v, std::uint32_t s, vsl_error_t * e), \
      (v, s, e))                                                                                   \
    X(vsl_status_t, vsl_iom_format_create, FAILED,                                                 \
      (vsl_handle_t d, vsl_handle_t * f, vsl_error_t * e), (d, f, e))                              \
    X(bool, vsl_iom_format_has_size_mode, false, (vsl_handle_t f, vsl_error_t * e), (f, e))        \
    X(vsl_status_t, vsl_iom_format_set_sector_size_bytes, FAILED,                                  \
      (vsl_handle_t f, std::uint32_t b, vsl_error_t * e), (f, b, e))                               \
    X(vsl_status_t, vsl_iom_format_set_size_mode, FAILED,                                          \
      (vsl_handle_t f, std::uint32_t m, vsl_error_t * e), (f, m, e))                               \
    X(vsl_status_t, vsl_iom_format_set_size_bytes, FAILED,                                         \
      (vsl_handle_t f, std::uint64_t b, vsl_error_t * e), (f, b, e))                               \
    X(vsl_status_t, vsl_iom_format_set_size_pct, FAILED,                                           \
      (vsl_handle_t f, std::uint8_t p, vsl_error_t * e), (f, p, e))                                \
    X(vsl_status_t, vsl_iom_attach_create, FAILED,                                                 \
      (vsl_handle_t d, vsl_handle_t * o, vsl_error_t * e), (d, o, e))                              \
    X(vsl_status_t, vsl_iom_detach_create, FAILED,                                                 \
      (vsl_handle_t d, vsl_handle_t * o, vsl_error_t * e), (d, o, e))                              \
    X(vsl_status_t, vsl_iom_detach_set_force, FAILED, (vsl_handle_t o, bool f, vsl_error_t* e),    \
      (o, f, e))                                                                                   \
    X(vsl_status_t, vsl_op_start, FAILED, (vsl_handle_t o, vsl_error_t * e), (o, e))               \
    X(vsl_status_t, vsl_op_wait_for_result, FAILED, (vsl_handle_t o, vsl_error_t * e), (o, e))

// The guarded getters of Vsl_Linux.h in the same shape.
#define VSL_TEXT_CALLS(name)                                                                       \
    VSL_CALL(bool, vsl_has_##name, false, (vsl_handle_t h, vsl_error_t * e), (h, e))               \
    VSL_CALL(vsl_status_t, vsl_##name, FAILED,                                                     \
             (vsl_handle_t h, char* t, std::size_t s, vsl_error_t* e), (h, t, s, e))
#define VSL_VALUE_CALLS(name, type)                                                                \
    VSL_CALL(bool, vsl_has_##name, false, (vsl_handle_t h, vsl_error_t * e), (h, e))               \
    VSL_CALL(vsl_status_t, vsl_##name, FAILED, (vsl_handle_t h, type * v, vsl_error_t * e),        \
             (h, v, e))
#define VSL_INTEGER_CALLS(name) VSL_VALUE_CALLS(name, std::uint32_t)
#define VSL_WIDE_CALLS(name) VSL_VALUE_CALLS(name, std::uint64_t)
#define VSL_FLOAT_CALLS(name) VSL_VALUE_CALLS(name, float)
#define VSL_BOOLEAN_CALLS(name) VSL_VALUE_CALLS(name, bool)
#define VSL_FORMAT_CALLS(name, type)                                                               \
    VSL_CALL(bool, vsl_iom_format_has_##name, false, (vsl_handle_t f, vsl_error_t * e), (f, e))    \
    VSL_CALL(vsl_status_t, vsl_iom_format_##name, FAILED,                                          \
             (vsl_handle_t f, type * v, vsl_error_t * e), (f, v, e))
#define VSL_ALL_CALLS                                                                              \
    VSL_CALLS(VSL_CALL)                                                                            \
    VSL_TEXT_GETTERS(VSL_TEXT_CALLS)                                                               \
    VSL_INTEGER_GETTERS(VSL_INTEGER_CALLS)                                                         \
    VSL_WIDE_GETTERS(VSL_WIDE_CALLS)                                                               \
    VSL_FLOAT_GETTERS(VSL_FLOAT_CALLS)                                                             \
    VSL_BOOLEAN_GETTERS(VSL_BOOLEAN_CALLS)                                                         \
    VSL_FORMAT_GETTERS(VSL_FORMAT_CALLS)

#define VSL_CALL(result, name, failed, parameters, arguments)                                      \
    PI_VENDOR_CALL(Library(), result, name, failed, parameters, arguments)
extern "C" {
VSL_ALL_CALLS
}
#undef VSL_CALL

namespace NAMESPACE_plgiomem::VslLibrary {

const char* Name() {
    return VX_VSL_LIBRARY;
}

bool Load(std::string& error) {
#define VSL_CALL(result, name, failed, parameters, arguments) #name,
    return Library().Require({VSL_ALL_CALLS}, error);
#undef VSL_CALL
}

} // namespace NAMESPACE_plgiomem::VslLibrary
