#include "PiVendorLayer.h"

#include "PiIds.h"
#include "TlxModule.h"

namespace PI {

std::optional<CEvent> CVendorLayer::Failed(const std::string& reason, std::uint64_t objectId,
                                           const std::string& source) {
    if (m_Failing) {
        return std::nullopt;
    }
    m_Failing = true;
    CEvent event;
    event.SetTimeStamp(TLX::Misc::now());
    event.SetID(objectId);
    event.SetSource(source);
    event.SetPlaceHolder1(source);
    event.SetSeverity(SEVERITY_ERROR);
    event.SetMessage(EVT_CTLR_DRIVER_ERROR);
    event.SetDetails(m_Name + " fails: " + reason);
    return event;
}

} // namespace PI
