// The authentication settings file "vxloader.xml" in the module folder: the single-sign-on (CAS)
// server and the directory servers of the system's logins. The dispatcher only decides here
// whether a CAS server is configured; the records belong to the base library.
#include "DpDispatcher.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxXml.h"

#include <string>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

unsigned CWebScb::ReadCASSettings(bool byHttp) {
    CThrowState ts;
    CSyncGuard guard;
    m_CASLock.Enter(guard);
    m_bCASEnabled = false;
    m_CASServer.SetDefaults();
    m_bNoCASLogout = 0;
    m_bFlag2 = 0;
    try {
        std::string file = std::string(m_ModulePath.C_Str()) + "vxloader.xml";
        TLX::XML::xml_document document;
        // A file that does not load names no CAS server; pugixml reports it by its result.
        if (document.load_file(file.c_str()) &&
            document.select_node("/config/authentication/cas") &&
            m_CASServer.ReadFromXML(document))
            m_bCASEnabled = true;
        if (m_bCASEnabled && m_CASServer.GetServer() == "0.0.0.0")
            m_bCASEnabled = false;
        return 1;
    } catch (unsigned) {
        m_bCASEnabled = false;
        if (!byHttp)
            return TLX_THROW_NEXT(ts);
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "ReadCASSettings() failed:\n%S", log);
        return 1;
    }
}

} // namespace DP
