#include "PiVendorLayer.h"

#include "PiIds.h"
#include "TlxModule.h"

#include <cstdio>

namespace PI {

std::optional<CEvent> CVendorLayer::Failed(const std::string& reason, std::uint64_t objectId,
                                           const std::string& source) {
    if (m_Failing) {
        return std::nullopt;
    }
    m_Failing = true;
    return Event(reason, objectId, source);
}

CEvent CVendorLayer::FailedInPart(const std::string& reason, std::uint64_t objectId,
                                  const std::string& source) {
    m_Failing = true;
    return Event(reason, objectId, source);
}

CEvent CVendorLayer::Event(const std::string& reason, std::uint64_t objectId,
                           const std::string& source) const {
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

_ERROR_CODE FailedAtStart(const char* module, const std::string& layer, const std::string& reason) {
    std::printf("%s:  Initialize:  %s fails: %s; nothing was read, the objects of the last run are "
                "kept; the service must be restarted to take the plugin up\n",
                module, layer.c_str(), reason.c_str());
    std::fflush(stdout);
    return START_UNREAD;
}

CEvent StartUnreadEvent(const std::string& library) {
    CEvent event;
    event.SetTimeStamp(TLX::Misc::now());
    event.SetSource(library);
    event.SetPlaceHolder1(library);
    event.SetSeverity(SEVERITY_ERROR);
    event.SetMessage(EVT_CTLR_DRIVER_ERROR);
    event.SetDetails(library + " could not read its hardware at the start; its objects of the last "
                               "run are kept as they were; the service must be restarted to take "
                               "it up");
    return event;
}

void UnreadAtStart(IPLUGINAPI& plugin, CVendorLayer& layer, CKeptIdentities& identities,
                   const CUnreadPart& part, const std::string& reason, std::uint64_t objectId,
                   const std::string& source) {
    identities.Unread(part);
    const CEvent told = layer.FailedInPart(reason, objectId, source);
    if (plugin.m_StartUnreadFunction != nullptr) {
        plugin.m_StartUnreadFunction(&plugin, part, told);
    }
}

} // namespace PI
