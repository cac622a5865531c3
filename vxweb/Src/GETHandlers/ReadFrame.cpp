// The shared part of the GET resource handlers.
#include "ReadFrame.h"

#include "JsonFields.h"
#include "REST.h"
#include "RestErrors.h"
#include "RestText.h"
#include "RouterFunction.h"
#include "VxWebModule.h"

#include "TlxTrace.h"

#include <cpprest/base_uri.h>
#include <rapidjson/error/en.h>

#include <chrono>
#include <climits>
#include <string_view>

namespace VXWEB {

#define VX_TABLE(Model, table)                                                                     \
    template <>                                                                                    \
    std::span<const ColumnReader<RaidDataModels::Model>> columnReaders<RaidDataModels::Model>() {  \
        using record_t = RaidDataModels::Model;                                                    \
        static const ColumnReader<record_t> readers[] = {
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue)                      \
    {column, [](const record_t& record) -> CellValue { return record.member; }},
#define VX_TABLE_END(Model)                                                                        \
    }                                                                                              \
    ;                                                                                              \
    return readers;                                                                                \
    }
#include "ObjectDatabaseSchema.def"

std::shared_ptr<const DatabaseORM::storage_t> readStorage() {
    std::shared_ptr<const DatabaseORM::storage_t> held = REST::getInstance()->storage();
    if (!held)
        throw DBEXCEPTION::DatabaseException("no object database");
    return held;
}

int pathNumber(const std::string& segment) {
    const bool negative = !segment.empty() && segment[0] == '-';
    const std::string_view digits = std::string_view(segment).substr(negative ? 1 : 0);
    const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    }) && (digits[0] != '0' || (digits.size() == 1 && !negative));
    if (!decimal)
        throw std::invalid_argument("invalid stoi argument");
    // Ten digits hold every 32-bit number; more are out of range whatever they say.
    if (digits.size() > 10)
        throw std::out_of_range("stoi argument out of range");
    long long value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

CReadPath::CReadPath(const web::http::http_request& request) {
    m_segments = RouterFunction::pathSegments(request.relative_uri().path());
    m_hosted = std::find(m_segments.begin(), m_segments.end(), "hosts") != m_segments.end();
}

const std::string& CReadPath::last() const {
    if (m_segments.empty())
        throw std::out_of_range("empty path");
    return m_segments.back();
}

int CReadPath::hostId() const {
    return m_hosted ? pathNumber(m_segments.at(1)) : -1;
}

int CReadPath::id(std::size_t plainPosition) const {
    return pathNumber(word(plainPosition));
}

const std::string& CReadPath::word(std::size_t plainPosition) const {
    return m_segments.at(plainPosition + (m_hosted ? 2 : 0));
}

std::string serverTime() {
    // Whole milliseconds of the system clock since 1970, shown as the machine's local time.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since);
    return timeToString(ptimeFromEpochMilliseconds(static_cast<uint64_t>(milliseconds.count())));
}

void traceReadFailure(unsigned flag, const char* word, const std::exception& error) {
    TLX_TRACE(flag, "Error in %s GET handler! (%s)", word, error.what());
}

bool fromDatabaseOnly(std::span<const MemberRow> rows) {
    return std::none_of(rows.begin(), rows.end(),
                        [](const MemberRow& row) { return row.source == Source::SERVER_TIME; });
}

HandlerResult okReply(rapidjson::Document body) {
    return {web::http::status_codes::OK, std::move(body)};
}

HandlerResult noContentReply() {
    return makeErrorResponse(204);
}

HandlerResult notFoundReply() {
    return makeErrorResponse(404);
}

namespace Detail {

void setCell(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
             const std::string& name, const CellValue& value) {
    std::visit(
        [&](const auto& held) {
            using held_t = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<held_t, std::int64_t>) {
                // Records of several tables start their 64-bit internal id at the 32-bit marker
                // widened to 64 bits: a row stored from such a record holds no id either.
                const bool unset = held == std::int64_t{RaidDataModels::NULL_INT};
                setJsonField(target, allocator, name,
                             unset ? NULL_UINT64_MARKER : static_cast<uint64_t>(held));
            } else {
                setJsonField(target, allocator, name, held);
            }
        },
        value);
}

std::string textCell(const CellValue& value) {
    if (const std::string* text = std::get_if<std::string>(&value))
        return *text;
    throw std::logic_error("a JSON member's column holds no text");
}

CellValue timeCell(const CellValue& milliseconds) {
    const std::int64_t* count = std::get_if<std::int64_t>(&milliseconds);
    if (count == nullptr)
        throw std::logic_error("a time's column holds no 64-bit count");
    if (*count < 0)
        return std::string(RaidDataModels::NULL_TEXT);
    return timeToString(ptimeFromEpochMilliseconds(static_cast<uint64_t>(*count)));
}

CellValue decimalCell(const CellValue& number) {
    if (const int* value = std::get_if<int>(&number))
        return std::to_string(*value);
    throw std::logic_error("a decimal text's column holds no integer");
}

namespace {

// The member of the stored JSON text: null when the text is an object without it, or the JSON
// null itself; std::runtime_error when the text is not JSON or neither an object nor null.
rapidjson::Value innerMember(rapidjson::Document& parsed, std::string_view name) {
    if (parsed.HasParseError())
        throw std::runtime_error(rapidjson::GetParseError_En(parsed.GetParseError()));
    if (parsed.IsNull())
        return rapidjson::Value();
    if (!parsed.IsObject())
        throw std::runtime_error("not an object");
    const auto found =
        parsed.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
    if (found == parsed.MemberEnd())
        return rapidjson::Value();
    return rapidjson::Value(found->value, parsed.GetAllocator());
}

} // namespace

void setJsonMembers(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
                    const std::string& text, std::span<const MemberRow* const> rows) {
    try {
        rapidjson::Document parsed;
        parsed.Parse(text.c_str(), text.size());
        for (const MemberRow* row : rows) {
            const rapidjson::Value inner = innerMember(parsed, row->jsonMember);
            setJsonField(target, allocator, std::string(row->name), inner);
        }
    } catch (const std::exception&) {
        for (const MemberRow* row : rows)
            setJsonField(target, allocator, std::string(row->name), "NULL");
    }
}

rapidjson::Document jsonMemberField(const std::string& text, const MemberRow& row) {
    try {
        rapidjson::Document parsed;
        parsed.Parse(text.c_str(), text.size());
        const rapidjson::Value inner = innerMember(parsed, row.jsonMember);
        return makeJsonField(std::string(row.name), inner);
    } catch (const std::exception&) {
        return makeJsonField(std::string(row.name), "NULL");
    }
}

} // namespace Detail

} // namespace VXWEB
