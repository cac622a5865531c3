// The class registry: the prototypes of the registered proxy classes in the order of the class
// table, chained through their own links. Built when the library loads, read only afterwards.
#pragma once

#include "SjtProxy.h"

namespace SJT::Internals {

struct CClassRegistry {
    // The first prototype; Next() walks the rest in table order.
    CJavaProxy* Start() const { return m_List.Start(); }

    TLX::Misc::TDoubleLinkHead<CJavaProxy> m_List;
    int m_Count = 0;
};

CClassRegistry& Registry();

} // namespace SJT::Internals
