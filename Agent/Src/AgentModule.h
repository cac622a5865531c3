// The module record that the agent's raises and catches name (TLX_MODULE): the library's own
// ("ZELT-MIB", id 268), or a test program's.
#pragma once

namespace TLX::Misc {
class CModuleInfo;
}

namespace SNMP {
TLX::Misc::CModuleInfo& RecordsModule();
}
