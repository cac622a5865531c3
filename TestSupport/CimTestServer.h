// Test support for the CIM-XML client: a fake CIM server on loopback (cim_fake_server.py) with a
// JSON repository, reached over http or https, steered and inspected through its control port:
// faults for the next requests, the requests it saw, the instances it holds, and an exporter that
// posts indications to a listener (whole or in pieces, one or many at once).
#pragma once

#include "TempFolder.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace CimTest {

struct CServerOptions {
    std::string m_Repository; // the JSON file
    std::string m_Host = "127.0.0.1";
    std::string m_User = "root";
    std::string m_Password = "secret";
    std::string m_Certificate; // with m_Key: https
    std::string m_Key;
};

// One request the server saw on its CIM port.
struct CRequest {
    std::string m_Method;      // the CIMMethod header
    std::string m_Object;      // the CIMObject header as sent
    std::string m_Operation;   // the CIMOperation header
    std::string m_ContentType; // the Content-Type header
    std::string m_Body;
    std::string m_Id;         // the MESSAGE ID
    std::string m_Name;       // the method called in the body
    std::string m_Fault;      // the fault spent on it, if any
    std::string m_BadRequest; // why it was refused with 400, if it was
    bool m_Authorized = false;
    int m_Status = 0;   // the HTTP status answered (0: none)
    int m_CimError = 0; // the CIM error answered (0: none)
    // Parameters of an extrinsic method as the server read them; arrays joined with ",".
    std::map<std::string, std::string> m_Parameters;
};

// An instance's properties as texts (arrays joined with ","; references as "<class>:<keys>").
using CInstance = std::map<std::string, std::string>;

struct CExport {
    std::string m_Url;         // empty: every subscribed handler's destination
    int m_MessageId = 2001;    // of the first message; the others count on
    std::vector<int> m_Pieces; // byte counts sent apart, the rest follows
    int m_PauseMs = 0;         // between the pieces
    std::string m_Source;      // the local address to send from; empty: any
    int m_Count = 1;           // messages to each destination, all at once
    std::string m_Text;        // the indication's description; empty: a default
};

struct CExportResult {
    int m_Status = 0; // 0: no answer
    std::string m_Response;
    std::string m_Error;
    double m_LatencyMs = 0;
};

class CFakeCimServer {
public:
    explicit CFakeCimServer(const CServerOptions& options);
    ~CFakeCimServer();
    CFakeCimServer(const CFakeCimServer&) = delete;
    CFakeCimServer& operator=(const CFakeCimServer&) = delete;

    bool Running() const { return m_Port != 0; }
    std::uint16_t Port() const { return m_Port; }

    // Faults spent one each on the next requests (see cim_fake_server.py).
    void Faults(const std::vector<std::string>& faults) const;
    std::vector<CRequest> Requests() const;
    std::vector<CInstance> Instances(const std::string& nameSpace,
                                     const std::string& className) const;
    std::vector<CExportResult> Export(const CExport& request) const;

private:
    std::string Control(const std::string& path, const std::string& body = std::string()) const;

    pid_t m_Pid = -1;
    int m_Input = -1;
    std::uint16_t m_Port = 0;
    std::uint16_t m_ControlPort = 0;
};

// The standard repository of the client's tests.
std::string RepositoryFile();

} // namespace CimTest
