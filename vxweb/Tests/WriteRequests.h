// Write requests as the handlers see them, for the write handlers' tests: a request of a method
// with a JSON body walked through that method's tables, and a stand-in for the core's operation
// run that records what each request asked of the core and answers as it is told.
#pragma once

#include "REST.h"
#include "ReadReplies.h"
#include "Sessions.h"
#include "WriteKit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VxWebTest {

// The administrator's token of the write requests, its session added on first use.
inline const char* adminToken() {
    static const char* token = [] {
        static const char made[] = "WriteAdminToken00000000000000001";
        auto session = std::make_shared<VXWEB::CHTTPSession>();
        session->m_userName = "admin";
        session->m_token = made;
        session->m_role = 1;
        VXWEB::REST::getInstance()->addSession(session);
        return made;
    }();
    return token;
}

// The request through the method's dispatcher with the administrator's token; a path that is not
// a Redfish path gets the prefix "/api/v1".
inline Answer send(const web::http::method& method, const std::string& path,
                   const std::string& body = "",
                   const std::string& contentType = "application/json") {
    web::http::http_request request(method);
    request.set_request_uri(web::uri(path.rfind("/redfish/", 0) == 0 ? path : "/api/v1" + path));
    request.headers().add("Authorization", std::string("Bearer ") + adminToken());
    if (!body.empty())
        request.set_body(body, contentType);
    VXWEB::HandlerResult result = VXWEB::methodDispatchers.at(method)(request);
    Answer answer;
    answer.status = std::get<0>(result);
    answer.body = VXWEB::toSortedJson(std::get<1>(result));
    answer.json.Parse(answer.body.c_str());
    return answer;
}

struct CoreCall {
    uint64_t objectId = 0;
    int32_t operation = 0;
    std::vector<PI::CProperty> input;
    std::string property; // the name of a property set, empty for an operation
    std::string value;
    VXWEB::HostConnection host; // the host of a server operation
    std::string taskOperation;  // the operation of a task created or modified
    VXWEB::TaskSchedule schedule;
    bool modify = false;
    uint64_t taskId = 0; // the core id of the task a change names
};

// Records every operation run and property set while it lives; a run answers with the operation
// holding the result property when one is set.
class RecordedCore {
public:
    RecordedCore() {
        VXWEB::CoreCommands commands;
        commands.execute = [this](uint64_t id, int32_t code,
                                  const std::vector<PI::CProperty>& input) {
            m_calls.push_back({id, code, input, {}, {}, {}, {}, {}, false});
            PI::COperation done;
            done.SetID(code);
            if (m_result)
                done.SetProperties({*m_result});
            return done;
        };
        commands.setProperty = [this](uint64_t id, const std::string& name,
                                      const std::string& value) {
            m_calls.push_back({id, 0, {}, name, value, {}, {}, {}, false});
        };
        commands.hostOperation = [this](int32_t code, const VXWEB::HostConnection& host) {
            m_calls.push_back({0, code, {}, {}, {}, host, {}, {}, false});
        };
        commands.taskOperation = [this](bool modify, uint64_t id, const std::string& operation,
                                        const VXWEB::TaskSchedule& schedule, uint64_t taskId) {
            m_calls.push_back({id, 0, {}, {}, {}, {}, operation, schedule, modify, taskId});
        };
        VXWEB::setCoreCommands(std::move(commands));
    }
    RecordedCore(const RecordedCore&) = delete;
    RecordedCore& operator=(const RecordedCore&) = delete;
    ~RecordedCore() { VXWEB::setCoreCommands({}); }

    const std::vector<CoreCall>& calls() const { return m_calls; }
    void answerWith(PI::CProperty result) { m_result = std::move(result); }

private:
    std::vector<CoreCall> m_calls;
    std::optional<PI::CProperty> m_result;
};

} // namespace VxWebTest
