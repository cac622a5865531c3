// The writes whose last word names nothing the object takes: no property a PUT sets, no operation a
// POST, PATCH or DELETE runs. Each is answered as the objects' own settings and operations answer
// a word their object lacks (400, "Property <word> not supported for object ID: ..." or
// "Operation <word> not supported for object ID: ..."), once the object is found as every other
// handler of it finds it (a missing one is answered so), where the walk answered 404 as for a
// path that names no resource. The tables come last in their methods' walk: every word a resource
// does take is matched by its own route first.
#include "WriteRoutes.h"

#include "VxWebModule.h"
#include "WriteKit.h"

#include "TlxTrace.h"

#include <boost/format.hpp>

#include <utility>

namespace VXWEB {

namespace {

using web::http::http_request;
using ObjectOf = int64_t (*)(const CWritePath&);

int64_t adapterOf(const CWritePath& path) {
    return getAdapter(path.number(1), path.hostId()).internalId;
}

int64_t ldOf(const CWritePath& path) {
    return getLD(path.number(1), path.number(3), path.hostId()).internalId;
}

int64_t pdOf(const CWritePath& path) {
    return getPD(path.number(1), path.number(3), path.hostId()).internalId;
}

int64_t taskOf(const CWritePath& path) {
    const int taskId = pathNumber(path.segments().at(1));
    // Task ids are 16-bit: one beyond them names no task.
    if (taskId < INT16_MIN || taskId > INT16_MAX)
        throw DBEXCEPTION::DatabaseException("task: " + std::to_string(taskId));
    return getTask(taskId).internalId;
}

int64_t hostOf(const CWritePath& path) {
    return getHost(pathNumber(path.segments().at(1))).internalId;
}

int64_t managerOf(const CWritePath&) {
    return getManager().internalId;
}

int64_t systemOf(const CWritePath&) {
    return getSystem().internalId;
}

HandlerResult refuseWord(const http_request& request, ObjectOf objectOf) {
    const bool put = request.method() == web::http::methods::PUT;
    std::string word;
    const auto named = [&] {
        return put ? "SET_PROPERTY (" + word + ")" : operationName(UNDEFINED_OPERATION);
    };
    return answerWriteFailures(
        "Error in the handler of a word the object lacks: %s", named, [&]() -> HandlerResult {
            const CWritePath path(request);
            word = path.last();
            const auto objectId = static_cast<uint64_t>(objectOf(path));
            TLX_TRACE(TRC_REST, "No %s %s for object 0x%llx", put ? "property" : "operation",
                      word.c_str(), static_cast<unsigned long long>(objectId));
            throw CommandExecutor::Error(put ? CommandExecutor::Error::KIND_PROPERTY_REJECTED
                                             : CommandExecutor::Error::KIND_NOT_SUPPORTED,
                                         (boost::format("%s %s not supported for object ID: 0x%x") %
                                          (put ? "Property" : "Operation") % word % objectId)
                                             .str());
        });
}

template <ObjectOf objectOf>
HandlerResult refuseWordOf(const http_request& request) {
    return refuseWord(request, objectOf);
}

// The templates of a method and the object each names; every drive and adapter template also
// under "/hosts/{hid}".
using Handler = HandlerResult (*)(const http_request&);
struct Template {
    const char* path;
    Handler handler;
    bool hosted;
};

RouterFunction build(utility::string_t (*key)(const char*), std::initializer_list<Template> all) {
    auto each = all.begin();
    RouterFunction made(key(each->path), each->handler);
    for (; each != all.end(); ++each) {
        if (each != all.begin())
            made.route(key(each->path), each->handler);
        if (each->hosted)
            made.route(key((std::string("/hosts/{hid}") + each->path).c_str()), each->handler);
    }
    return made;
}

constexpr Handler ADAPTER = refuseWordOf<adapterOf>;
constexpr Handler LD = refuseWordOf<ldOf>;
constexpr Handler PD = refuseWordOf<pdOf>;

} // namespace

RouterFunction& unknownWordPutRoutes() {
    static RouterFunction routes =
        build(makePutRouteKey, {{"/adapters/{aid}/pds/{id}/{word}", PD, true},
                                {"/tasks/{tid}/{word}", refuseWordOf<taskOf>, false},
                                {"/hosts/{hid}/{word}", refuseWordOf<hostOf>, false}});
    return routes;
}

RouterFunction& unknownWordPostRoutes() {
    static RouterFunction routes =
        build(makePostRouteKey, {{"/adapters/{aid}/pds/{id}/{word}", PD, true},
                                 {"/adapters/{aid}/lds/{id}/{word}", LD, true},
                                 {"/adapters/{aid}/{word}", ADAPTER, true},
                                 {"/manager/{word}", refuseWordOf<managerOf>, false},
                                 {"/system/{word}", refuseWordOf<systemOf>, false}});
    return routes;
}

RouterFunction& unknownWordPatchRoutes() {
    static RouterFunction routes =
        build(makePatchRouteKey, {{"/adapters/{aid}/pds/{id}/{word}", PD, true},
                                  {"/adapters/{aid}/lds/{id}/{word}", LD, true}});
    return routes;
}

RouterFunction& unknownWordDeleteRoutes() {
    static RouterFunction routes =
        build(makeDeleteRouteKey, {{"/adapters/{aid}/pds/{id}/{word}", PD, true},
                                   {"/adapters/{aid}/lds/{id}/{word}", LD, true},
                                   {"/adapters/{aid}/{word}", ADAPTER, true}});
    return routes;
}

} // namespace VXWEB
