// The module's record and the texts it shows the outside world.
#include "VxWebModule.h"

namespace VXWEB {

TLX::Misc::CModuleInfo moduleInfo(MODULE_ID, "vxweb", "P:7.10.2 F:7.10.2", nullptr, nullptr);
const char* const eventSource = "Velmaris RAID";
const std::string realm = "\"Velmaris Corvane\"";

} // namespace VXWEB
