// The JSON wrapper: parsing into a shared document, typed member lookup, and compact text.
#include "TlxJson.h"

#include "TlxModule.h"
#include "TlxTrace.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>

namespace TLX::Json {

namespace {
// The reasons of failures are in the trace only: the exception carries none.
constexpr unsigned TRACE_ERROR = 0x40000000;
} // namespace

TJsonObject::TJsonObject(TJsonObject&& other) noexcept
    : m_pDocument(std::move(other.m_pDocument)), m_pValue(std::exchange(other.m_pValue, nullptr)) {}

TJsonObject::TJsonObject(std::shared_ptr<Document> document)
    : m_pDocument(std::move(document)), m_pValue(nullptr) {}

TJsonObject::TJsonObject(std::shared_ptr<Document> document, Value* value)
    : m_pDocument(std::move(document)), m_pValue(value) {}

TJsonObject& TJsonObject::operator=(TJsonObject&& other) noexcept {
    if (this != &other) {
        m_pDocument = std::move(other.m_pDocument);
        m_pValue = std::exchange(other.m_pValue, nullptr);
    }
    return *this;
}

TJsonObject::~TJsonObject() = default;

TJsonObject TJsonObject::constructFromParse(const char* text) {
    if (!text)
        throw TJsonException();
    auto document = std::make_shared<Document>();
    document->Parse(text);
    if (document->HasParseError()) {
        TLX_TRACE(TRACE_ERROR, "ERROR: JSON Parse doc error:%s",
                  rapidjson::GetParseError_En(document->GetParseError()));
        throw TJsonException();
    }
    Value* root = document.get();
    return TJsonObject(std::move(document), root);
}

TJsonObject TJsonObject::findMember(const char* name, TJsonObjectNS::TDataType::E type) const {
    using TJsonObjectNS::TDataType;
    Value* value = m_pValue ? m_pValue : m_pDocument.get();
    if (!name || !value || !value->IsObject())
        throw TJsonException();
    // HasMember rather than comparing FindMember's iterator with MemberEnd: that comparison is
    // ambiguous under C++20's reversed operators.
    if (!value->HasMember(name)) {
        TLX_TRACE(TRACE_ERROR, "ERROR: Need %s in JSON, but not found", name);
        throw TJsonException();
    }
    Value& found = (*value)[name];
    bool typed = true;
    const char* trace = nullptr;
    switch (type) {
    case TDataType::DT_OBJECT:
        typed = found.IsObject();
        trace = "ERROR: Need %s as object, but other type found";
        break;
    case TDataType::DT_ARRAY:
        typed = found.IsArray();
        trace = "ERROR: Need %s as Array, but other type found";
        break;
    case TDataType::DT_STRING:
        typed = found.IsString();
        trace = "ERROR: Need %s as String, but other type found";
        break;
    case TDataType::DT_INT:
        typed = found.IsInt();
        trace = "ERROR: Need %s as Int, but other type found";
        break;
    case TDataType::DT_DOUBLE:
        typed = found.IsDouble();
        trace = "ERROR: Need %s as Double, but other type found";
        break;
    default:
        break;
    }
    if (!typed) {
        TLX_TRACE(TRACE_ERROR, trace, name);
        throw TJsonException();
    }
    return TJsonObject(m_pDocument, &found);
}

std::string JSONToString(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer(nullptr, 256);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace TLX::Json
