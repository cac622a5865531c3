// The plugin's calls of the Marvell library (MvApi_Linux.h), each bound to the library's call of
// that name on first use (MvApiLibrary_Linux.h). A call the library lacks answers as a failed one;
// Initialize does not start without every call.
#include "Linux/MvApiLibrary_Linux.h"

#include "Linux/MvApi_Linux.h"
#include "Linux/PiVendor_Linux.h"

namespace {

PI::Linux::CVendorLibrary& Library() {
    static PI::Linux::CVendorLibrary library(VX_MARVELL_LIBRARY);
    return library;
}

constexpr MV_U8 FAILED = 1;

} // namespace

// result, name, the answer when the call is missing, parameters, arguments.
#define MV_API_CALLS(X)                                                                            \
    X(MV_U8, MV_API_Initialize, FAILED, (void), ())                                                \
    X(const char*, MV_API_Version, "", (void), ())                                                 \
    X(MV_U8, MV_API_Finalize, FAILED, (void), ())                                                  \
    X(MV_U8, MV_Adapter_GetCount, 0, (void), ())                                                   \
    X(MV_U8, MV_Adapter_GetInfo, FAILED, (MV_U8 a, MV_U8 * c, void* r), (a, c, r))                 \
    X(MV_U8, MV_PD_GetHDInfo_Ext, FAILED, (MV_U8 a, void* b), (a, b))                              \
    X(MV_U8, MV_LD_GetInfo, FAILED, (MV_U8 a, void* b), (a, b))                                    \
    X(MV_U8, MV_PD_GET_SMART_INFO, FAILED, (MV_U8 a, MV_U16 d, MV_U8 m, void* b), (a, d, m, b))    \
    X(MV_U8, MV_PD_GetHDRaidStatus, FAILED, (MV_U8 a, void* b), (a, b))                            \
    X(MV_U8, MV_PD_GetBGAStatus, FAILED, (MV_U8 a, void* b), (a, b))                               \
    X(MV_U8, MV_LD_GetStatus, FAILED, (MV_U8 a, void* b), (a, b))                                  \
    X(MV_U8, MV_LD_GetConfig, FAILED, (MV_U8 a, void* b), (a, b))                                  \
    X(MV_U8, MV_LD_SetConfig, FAILED, (MV_U8 a, MV_U16 l, const void* r), (a, l, r))               \
    X(MV_U8, MV_LD_Create, FAILED, (MV_U8 a, const void* r), (a, r))                               \
    X(MV_U8, MV_LD_Delete, FAILED, (MV_U8 a, MV_U16 l, MV_U8 f), (a, l, f))                        \
    X(MV_U8, MV_LD_StartRebuild, FAILED, (MV_U8 a, MV_U16 l, MV_U16 s), (a, l, s))                 \
    X(MV_U8, MV_LD_StartConsistencyCheck, FAILED, (MV_U8 a, MV_U16 l, MV_U8 f), (a, l, f))         \
    X(MV_U8, MV_LD_BGAControl, FAILED, (MV_U8 a, MV_U16 l, MV_U8 c), (a, l, c))                    \
    X(MV_U8, MV_EVT_GetEvent, FAILED, (MV_U8 a, MV_U8 m, MV_U8 * c, void* b), (a, m, c, b))

#define MV_API_NAME(result, name, failed, parameters, arguments) #name,
#define MV_API_FORWARD(result, name, failed, parameters, arguments)                                \
    PI_VENDOR_CALL(Library(), result, name, failed, parameters, arguments)

extern "C" {
MV_API_CALLS(MV_API_FORWARD)
}

namespace NAMESPACE_plgchipraid::MvApiLibrary {

const char* Name() {
    return VX_MARVELL_LIBRARY;
}

bool Load(std::string& error) {
    return Library().Require({MV_API_CALLS(MV_API_NAME)}, error);
}

} // namespace NAMESPACE_plgchipraid::MvApiLibrary
