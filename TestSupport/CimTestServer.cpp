// Test support for the CIM-XML client: the fake CIM server as a child process and its control port.
#include "CimTestServer.h"

#include "ChildProcess.h"

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace CimTest {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

std::string Text(const rapidjson::Value& object, const char* name) {
    auto member = object.FindMember(name);
    if (member == object.MemberEnd() || member->value.IsNull())
        return std::string();
    if (member->value.IsString())
        return member->value.GetString();
    if (member->value.IsInt())
        return std::to_string(member->value.GetInt());
    if (member->value.IsBool())
        return member->value.GetBool() ? "true" : "false";
    return std::string();
}

// A property value as one text.
std::string ValueText(const rapidjson::Value& value) {
    if (value.IsString())
        return value.GetString();
    if (value.IsArray()) {
        std::string text;
        for (const rapidjson::Value& item : value.GetArray())
            text += (text.empty() ? "" : ",") + ValueText(item);
        return text;
    }
    if (value.IsObject()) {
        std::string text = Text(value, "class") + ":";
        auto keys = value.FindMember("keys");
        if (keys != value.MemberEnd() && keys->value.IsObject()) {
            for (const auto& key : keys->value.GetObject())
                text += std::string(key.name.GetString()) + "=" + ValueText(key.value) + ";";
        }
        return text;
    }
    return std::string();
}

rapidjson::Document Parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (document.HasParseError())
        throw std::runtime_error("the fake CIM server answered no JSON: " + text);
    return document;
}

} // namespace

std::string RepositoryFile() {
    return CIM_TEST_REPOSITORY;
}

CFakeCimServer::CFakeCimServer(const CServerOptions& options) {
    std::vector<std::string> command = {
        CIM_TEST_PYTHON, CIM_TEST_SERVER_SCRIPT,
        "--host",        options.m_Host,
        "--repository",  options.m_Repository.empty() ? RepositoryFile() : options.m_Repository,
        "--user",        options.m_User,
        "--password",    options.m_Password};
    if (!options.m_Certificate.empty())
        command.insert(command.end(), {"--cert", options.m_Certificate, "--key", options.m_Key});
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    m_Pid = VxTest::Spawn(command, input[0], output[1]);
    close(input[0]);
    close(output[1]);
    // The server stops when this end closes, also when the test dies.
    m_Input = input[1];

    // It prints its ports once it listens; it starts in well under the time allowed here.
    std::string answer;
    pollfd ready{output[0], POLLIN, 0};
    while (answer.find('\n') == std::string::npos && poll(&ready, 1, 15000) > 0) {
        char buffer[64];
        const ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(count));
    }
    close(output[0]);
    unsigned port = 0;
    unsigned control = 0;
    if (sscanf(answer.c_str(), "PORT %u %u", &port, &control) == 2) {
        m_Port = static_cast<std::uint16_t>(port);
        m_ControlPort = static_cast<std::uint16_t>(control);
    }
}

CFakeCimServer::~CFakeCimServer() {
    close(m_Input);
    VxTest::Stop(m_Pid);
}

std::string CFakeCimServer::Control(const std::string& path, const std::string& body) const {
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        throw std::runtime_error("no curl handle");
    const std::string url = "http://127.0.0.1:" + std::to_string(m_ControlPort) + path;
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        throw std::runtime_error("the fake CIM server's control port: " + url);
    return answer;
}

void CFakeCimServer::Faults(const std::vector<std::string>& faults) const {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartArray();
    for (const std::string& fault : faults)
        writer.String(fault.c_str());
    writer.EndArray();
    Control("/control/faults", text.GetString());
}

std::vector<CRequest> CFakeCimServer::Requests() const {
    rapidjson::Document document = Parse(Control("/control/log"));
    std::vector<CRequest> requests;
    for (const rapidjson::Value& entry : document.GetArray()) {
        CRequest request;
        request.m_Method = Text(entry, "method");
        request.m_Object = Text(entry, "object");
        request.m_Operation = Text(entry, "operation");
        request.m_ContentType = Text(entry, "content_type");
        request.m_Body = Text(entry, "body");
        request.m_Id = Text(entry, "id");
        request.m_Name = Text(entry, "name");
        request.m_Fault = Text(entry, "fault");
        request.m_BadRequest = Text(entry, "bad_request");
        request.m_Authorized = Text(entry, "authorized") == "true";
        request.m_Status = entry["status"].GetInt();
        request.m_CimError = entry["cim_error"].GetInt();
        auto parameters = entry.FindMember("parameters");
        if (parameters != entry.MemberEnd() && parameters->value.IsObject()) {
            for (const auto& parameter : parameters->value.GetObject())
                request.m_Parameters[parameter.name.GetString()] = ValueText(parameter.value);
        }
        requests.push_back(request);
    }
    return requests;
}

std::vector<CInstance> CFakeCimServer::Instances(const std::string& nameSpace,
                                                 const std::string& className) const {
    rapidjson::Document document = Parse(Control("/control/state"));
    std::vector<CInstance> instances;
    const rapidjson::Value& all = document["instances"];
    auto inNamespace = all.FindMember(nameSpace.c_str());
    if (inNamespace == all.MemberEnd())
        return instances;
    auto ofClass = inNamespace->value.FindMember(className.c_str());
    if (ofClass == inNamespace->value.MemberEnd())
        return instances;
    for (const rapidjson::Value& instance : ofClass->value.GetArray()) {
        CInstance properties;
        for (const auto& property : instance.GetObject())
            properties[property.name.GetString()] = ValueText(property.value);
        instances.push_back(properties);
    }
    return instances;
}

std::vector<CExportResult> CFakeCimServer::Export(const CExport& request) const {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartObject();
    if (!request.m_Url.empty()) {
        writer.Key("url");
        writer.String(request.m_Url.c_str());
    }
    writer.Key("message_id");
    writer.Int(request.m_MessageId);
    writer.Key("pieces");
    writer.StartArray();
    for (int piece : request.m_Pieces)
        writer.Int(piece);
    writer.EndArray();
    writer.Key("pause_ms");
    writer.Int(request.m_PauseMs);
    if (!request.m_Source.empty()) {
        writer.Key("source");
        writer.String(request.m_Source.c_str());
    }
    writer.Key("count");
    writer.Int(request.m_Count);
    if (!request.m_Text.empty()) {
        writer.Key("text");
        writer.String(request.m_Text.c_str());
    }
    writer.EndObject();
    rapidjson::Document document = Parse(Control("/control/export", text.GetString()));
    std::vector<CExportResult> results;
    for (const rapidjson::Value& entry : document.GetArray()) {
        CExportResult result;
        result.m_Status = entry["status"].GetInt();
        result.m_Response = Text(entry, "response");
        result.m_Error = Text(entry, "error");
        auto latency = entry.FindMember("latency_ms");
        if (latency != entry.MemberEnd() && latency->value.IsNumber())
            result.m_LatencyMs = latency->value.GetDouble();
        results.push_back(result);
    }
    return results;
}

} // namespace CimTest
