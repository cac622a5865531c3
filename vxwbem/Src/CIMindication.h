// The indication listener of the CIM-XML client: an HTTP listener on a TCP port of this computer
// that takes CIM export requests (indications) from the CIM server, answers each with an export
// response carrying the request's message id, and hands the message to the program's callback.
//
// The listener thread accepts; every connection is read by a reader thread of its own. Safety:
// - it binds the configured local address only (m_ListenAddress), never every address;
// - unless CIMsettings::m_ListenerAcceptAnyPeer is set, it reads only connections from the CIM
//   server's address (m_ServerAddress) and closes others unread;
// - a delivery is refused (closed without answer) without Content-Length, with a length of 0 or
//   above m_ListenerMaxContentLength, or when a read waits longer than m_ListenerReadTimeoutMs;
// - at most m_ListenerMaxReaders connections are read at a time; the others wait to be accepted.
//
// stop_Listener wakes the listener and every reader through one wait interrupt; each closes its own
// socket and ends, and stop_Listener returns once all of them have ended: no callback runs after
// it. The callback runs on reader threads, several at a time. It may stop or destroy its own
// listener (an unsubscribe from the callback does): stop_Listener then waits for every thread but
// the reader it is called from, which ends once the callback has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vxwbem {

class CIMindication {
public:
    // Receives each indication message (the body from "<?xml" on); its result is not used.
    int (*pCallBack)(std::string& message) = nullptr;
    int32_t m_ListenPort = -1;
    // The local address the listener binds.
    std::string m_ListenAddress;
    // The CIM server's address: deliveries from other addresses are not read.
    std::string m_ServerAddress;

    CIMindication();
    // Copies callback, port and addresses; the copy has no listener of its own (an assigned one
    // stops the listener it had).
    CIMindication(const CIMindication& other);
    CIMindication& operator=(const CIMindication& other);
    ~CIMindication();

    // 0 once the socket listens and the listener thread runs; 1001 when it runs already, without
    // callback or address, or when the port cannot be bound.
    int start_Listener();
    // Stops the listener and waits for it and for every reader.
    void stop_Listener();
    // 1 when the listener does not run, else 0.
    int check_Listener() const;

    struct LISTENER;

private:
    std::shared_ptr<LISTENER> m_pListener;
};

} // namespace vxwbem
