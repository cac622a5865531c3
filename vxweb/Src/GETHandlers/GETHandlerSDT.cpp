// The service-data resources: two checks that always answer true, and the snapshot named after the
// management controller, the core's complete object list as an XML document.
//
// The snapshot opens a core client that the instance limit does not refuse. So that no request
// rate can pile such clients up in the core, snapshots are built one at a time: a request waits
// for the one before it, and each gives its client back before the next opens one.
//
// The agent back end that builds the document for the management agents is not part of this
// tree yet; until it is, the document is made here from the client's topology (each object's id,
// type, parents and property ids), and its closing note says so.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "JsonFields.h"
#include "MPX.h"
#include "TlxXml.h"

#include <boost/format.hpp>

#include <mutex>

namespace VXWEB {

namespace {

// The client record of the agent back end.
const MPX::ClientInfo AGENT_CLIENT{"vxbridge", 290, true};

std::mutex& snapshotTurn() {
    static std::mutex turn;
    return turn;
}

std::string hexId(std::uint64_t id) {
    return (boost::format("0x%x") % id).str();
}

std::string snapshotDocument(const std::vector<PI::CObject>& objects) {
    TLX::XML::xml_document document;
    TLX::XML::xml_node root = document.append_child("vxbridge");
    root.append_attribute("Version") = "2";
    root.append_attribute("ReadSocket") = "permanent";
    for (const PI::CObject& object : objects) {
        TLX::XML::xml_node node = root.append_child("Object");
        node.append_attribute("ID") = hexId(object.GetID()).c_str();
        node.append_attribute("Type") = object.GetType();
        for (std::uint64_t parent : object.GetParents())
            node.append_child("Parent").append_attribute("ID") = hexId(parent).c_str();
        for (const PI::CProperty& property : object.GetProperties())
            node.append_child("Property").append_attribute("ID") = property.GetID();
    }
    root.append_child(TLX::XML::node_comment)
        .set_value(" Stand-in for the agent bridge's object list: object ids, types, parents and "
                   "property ids only ");
    std::string text;
    TLX::XML::xml_writer_string writer(text);
    document.save(writer, "\t");
    return text;
}

// The snapshot's text; empty when the core gives no client or no topology.
std::string controllerSnapshot() {
    std::lock_guard<std::mutex> turn(snapshotTurn());
    MPX::IMPX* instance = nullptr;
    if (createMPX(&instance, true) != PI::ERR_SUCCESS || instance == nullptr)
        return {};
    MPX::CInstanceHolder holder(instance);
    if (instance->Initialize(AGENT_CLIENT) != PI::ERR_SUCCESS)
        return {};
    std::vector<PI::CObject> objects;
    if (instance->GetTopology(objects, 0) != PI::ERR_SUCCESS)
        return {};
    return snapshotDocument(objects);
}

} // namespace

HandlerResult GET_handle_sdt_database(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", true));
}

HandlerResult GET_handle_sdt_coreprovider(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", true));
}

HandlerResult GET_handle_sdt_controller(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", controllerSnapshot()));
}

RouterFunction& sdtGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/sdt/database"), GET_handle_sdt_database)
            .route(makeGetRouteKey("/sdt/coreprovider"), GET_handle_sdt_coreprovider)
            .route(makeGetRouteKey("/sdt/tevra"), GET_handle_sdt_controller);
    return routes;
}

} // namespace VXWEB
