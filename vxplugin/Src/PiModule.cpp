// The library's module record: it names vxplugin in traces and in the error logs of the base
// library's failures that its helpers end.
#include "PiModule.h"

namespace PI {

TLX::Misc::CModuleInfo MODULE_INFO(VXPLUGIN_MODULE_ID, "vxplugin", "P:7.10.2 F:7.10.2", nullptr,
                                   nullptr);

} // namespace PI
