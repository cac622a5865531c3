// What the GET resource handlers share: the request path taken apart (host scoping, ids), the
// member tables that describe each resource's answers, and the list, object and field replies
// built from them.
//
// A resource describes every member of its object once, as a row of data: the member name, the
// column it comes from, and where it is shown (object, field, or both). A member whose column
// holds a JSON text takes one member of that text ("operations", "tasks", "settableProperties");
// the members that share a column are set together, and all of them are null when the text cannot
// be read or one of them cannot be set. The JSON type of a column member follows the column's type
// in the schema: integer, unsigned 64-bit integer, number, string or array of strings, with the
// null rules of the JSON field helpers; a 64-bit column holding the 32-bit marker widened
// (-2147483648, the first value of several tables' internal ids) is null as well.
//
// Failures: an id that does not convert (std::invalid_argument, std::out_of_range, a path too
// short) is traced under TRC_REST, a database failure under TRC_DATABASE; both are answered with
// the 404 error body. No row gives 204 with a null body. Reads never take the core's write
// access: they only read the object database.
#pragma once

#include "RestErrors.h"
#include "RouterFunction.h"

#include "DatabaseException.h"
#include "RaidDataModels.h"

#include <algorithm>
#include <stdexcept>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace VXWEB {

// The module's object database; DBEXCEPTION::DatabaseException while it has none.
std::shared_ptr<const DatabaseORM::storage_t> readStorage();

// Trace flag of the database failures of the read handlers.
inline constexpr unsigned TRC_DATABASE = 0x80;

// A path element that names an object by its number: the whole element is the decimal form of a
// signed 32-bit number ("0", or digits without leading zeros after an optional "-"). Anything else
// throws std::invalid_argument("invalid stoi argument"), so that "1abc", "1' OR '1'='1", "-0",
// " 1" or "+1" never name object 1 or 0; a number beyond 32 bits throws
// std::out_of_range("stoi argument out of range").
int pathNumber(const std::string& segment);

// The request path of a read handler: its percent-decoded segments without empty ones, and the
// host the path names ("/hosts/{hid}/..."), -1 (the local machine) when it names none.
class CReadPath {
public:
    explicit CReadPath(const web::http::http_request& request);

    const std::vector<std::string>& segments() const { return m_segments; }
    const std::string& last() const;
    // The host id; throws as id does.
    int hostId() const;
    // The id at that position of the plain path ("adapters" at 0), two further on under a host,
    // read by pathNumber; std::out_of_range also past the path's end.
    int id(std::size_t plainPosition) const;
    // The segment at that position of the plain path, as text; std::out_of_range past the end.
    const std::string& word(std::size_t plainPosition) const;

private:
    std::vector<std::string> m_segments;
    bool m_hosted = false;
};

// One column's value of a record, typed as the schema stores it.
using CellValue = std::variant<int, std::int64_t, double, std::string, std::vector<std::string>>;

template <class Model>
struct ColumnReader {
    std::string_view column;
    CellValue (*read)(const Model&);
};

template <class Model>
std::span<const ColumnReader<Model>> columnReaders();

#define VX_TABLE(Model, table)                                                                     \
    template <>                                                                                    \
    std::span<const ColumnReader<RaidDataModels::Model>> columnReaders<RaidDataModels::Model>();
#include "ObjectDatabaseSchema.def"

enum class Shown : std::uint8_t { BOTH, OBJECT, FIELD };
// Where a member's value comes from: its column as stored, one member of the column's JSON text,
// the server's clock, the column's milliseconds since 1970 shown as local time (null while unset),
// or the column's number as a decimal text.
enum class Source : std::uint8_t { COLUMN, JSON_MEMBER, SERVER_TIME, TIME_TEXT, DECIMAL_TEXT };

struct MemberRow {
    std::string_view name;
    std::string_view column;
    Shown shown = Shown::BOTH;
    Source source = Source::COLUMN;
    std::string_view jsonMember = {};
};

// Rows shorthands for the resource tables.
constexpr MemberRow member(std::string_view name, std::string_view column) {
    return {name, column};
}
constexpr MemberRow objectOnly(std::string_view name, std::string_view column) {
    return {name, column, Shown::OBJECT};
}
constexpr MemberRow fieldOnly(std::string_view name, std::string_view column) {
    return {name, column, Shown::FIELD};
}
constexpr MemberRow timeText(std::string_view name, std::string_view column) {
    return {name, column, Shown::BOTH, Source::TIME_TEXT};
}
// The row number as the field reply shows it: a decimal text, never null.
constexpr MemberRow decimalField(std::string_view name, std::string_view column) {
    return {name, column, Shown::FIELD, Source::DECIMAL_TEXT};
}
constexpr MemberRow jsonMember(std::string_view name, std::string_view column,
                               std::string_view inner) {
    return {name, column, Shown::BOTH, Source::JSON_MEMBER, inner};
}

// The value of a column of the record: a text "NULL" for no column, std::logic_error for a
// column the model does not have.
template <class Model>
CellValue cellOf(const Model& record, std::string_view column) {
    if (column.empty())
        return std::string(RaidDataModels::NULL_TEXT);
    for (const ColumnReader<Model>& reader : columnReaders<Model>()) {
        if (reader.column == column)
            return reader.read(record);
    }
    throw std::logic_error("no column " + std::string(column));
}

// The server's current time as the system resource shows it.
std::string serverTime();

namespace Detail {

void setCell(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
             const std::string& name, const CellValue& value);
// Sets the members of the rows that take their value from one JSON text; all null when the text
// cannot be read or a member cannot be set.
void setJsonMembers(rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator,
                    const std::string& text, std::span<const MemberRow* const> rows);
// The one-member answer of a JSON member: arrays only, null for anything else.
rapidjson::Document jsonMemberField(const std::string& text, const MemberRow& row);
std::string textCell(const CellValue& value);
// The local time of a count of milliseconds since 1970; "NULL" for a count before 1970, the unset
// value -1 among them, which has no time to show.
CellValue timeCell(const CellValue& milliseconds);
// The decimal text of an integer column.
CellValue decimalCell(const CellValue& number);

} // namespace Detail

// The value of a row that is not a JSON member.
template <class Model>
CellValue valueOf(const Model& record, const MemberRow& row) {
    switch (row.source) {
    case Source::SERVER_TIME:
        return serverTime();
    case Source::TIME_TEXT:
        return Detail::timeCell(cellOf(record, row.column));
    case Source::DECIMAL_TEXT:
        return Detail::decimalCell(cellOf(record, row.column));
    default:
        return cellOf(record, row.column);
    }
}

// The object of a record: every row shown in the object.
template <class Model>
rapidjson::Document objectOf(const Model& record, std::span<const MemberRow> rows) {
    rapidjson::Document object;
    object.SetObject();
    auto& allocator = object.GetAllocator();
    std::vector<std::string_view> done;
    for (const MemberRow& row : rows) {
        if (row.shown == Shown::FIELD)
            continue;
        switch (row.source) {
        case Source::COLUMN:
        case Source::SERVER_TIME:
        case Source::TIME_TEXT:
        case Source::DECIMAL_TEXT:
            Detail::setCell(object, allocator, std::string(row.name), valueOf(record, row));
            break;
        case Source::JSON_MEMBER: {
            if (std::find(done.begin(), done.end(), row.column) != done.end())
                break;
            done.push_back(row.column);
            std::vector<const MemberRow*> group;
            for (const MemberRow& other : rows) {
                if (other.source == Source::JSON_MEMBER && other.column == row.column &&
                    other.shown != Shown::FIELD)
                    group.push_back(&other);
            }
            Detail::setJsonMembers(object, allocator, Detail::textCell(cellOf(record, row.column)),
                                   group);
            break;
        }
        }
    }
    return object;
}

// The one-member object of a field name, or false when no row shown as a field has that name.
template <class Model>
bool fieldOf(const Model& record, std::span<const MemberRow> rows, const std::string& name,
             rapidjson::Document& field) {
    for (const MemberRow& row : rows) {
        if (row.shown == Shown::OBJECT || row.name != name)
            continue;
        if (row.source == Source::JSON_MEMBER) {
            field = Detail::jsonMemberField(Detail::textCell(cellOf(record, row.column)), row);
            return true;
        }
        field.SetObject();
        Detail::setCell(field, field.GetAllocator(), name, valueOf(record, row));
        return true;
    }
    return false;
}

// A list item's member beside "id" and "name".
struct ListExtra {
    std::string_view name;
    std::string_view column;
};

// The columns a list reads: its id and name columns, and the extra member's column when it has one.
using ListColumns = std::span<const std::string_view>;

// The list of records: {"id", "name"} from the two columns, and the extra member when it has a
// name, in record order.
template <class Model>
rapidjson::Document listOf(const std::vector<Model>& records, std::string_view idColumn,
                           std::string_view nameColumn, ListExtra extra = {}) {
    rapidjson::Document list;
    list.SetArray();
    auto& allocator = list.GetAllocator();
    for (const Model& record : records) {
        rapidjson::Value item(rapidjson::kObjectType);
        Detail::setCell(item, allocator, "id", cellOf(record, idColumn));
        Detail::setCell(item, allocator, "name", cellOf(record, nameColumn));
        if (!extra.name.empty())
            Detail::setCell(item, allocator, std::string(extra.name), cellOf(record, extra.column));
        list.PushBack(item, allocator);
    }
    return list;
}

// A resource's description: its word in trace lines, its member rows, and the columns of its list.
template <class Model>
struct ReadResource {
    const char* word;
    std::span<const MemberRow> rows;
    std::string_view listId;
    std::string_view listName;
    // The word of the field handler's trace of an id that does not convert, when it is not the
    // resource's word; empty: that failure is not traced.
    const char* fieldConversionWord = nullptr;
    // The field handler's answer for an object that does not exist: 404 instead of 204.
    bool absentFieldNotFound = false;
    // The object handler's answer for an object that does not exist: 404 instead of 204. A
    // drive asked for by its number either is there or is not found; "no content" would say
    // the request succeeded.
    bool absentObjectNotFound = false;
};

void traceReadFailure(unsigned flag, const char* word, const std::exception& error);

// Runs query(path) and keeps its records; false (traced) for a failure the handler answers 404.
template <class Model, class Query>
bool readRecords(const web::http::http_request& request, const char* word, Query query,
                 std::vector<Model>& records, std::string* fieldName = nullptr,
                 const char* conversionWord = nullptr) {
    try {
        CReadPath path(request);
        if (fieldName != nullptr)
            *fieldName = path.last();
        records = query(path);
        return true;
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceReadFailure(TRC_DATABASE, word, error);
    } catch (const std::exception& error) {
        const char* traced = conversionWord != nullptr ? conversionWord : word;
        if (*traced != '\0')
            traceReadFailure(0x01, traced, error);
    }
    return false;
}

// Answers what a read throws: a database failure (traced under TRC_DATABASE) or an id that does
// not convert (under TRC_REST), both with the 404 error body.
template <class Read>
HandlerResult answeringFailures(const char* word, Read read) {
    try {
        return read();
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceReadFailure(TRC_DATABASE, word, error);
    } catch (const std::exception& error) {
        traceReadFailure(0x01, word, error);
    }
    return makeErrorResponse(404);
}

HandlerResult okReply(rapidjson::Document body);
HandlerResult noContentReply();
HandlerResult notFoundReply();

// Tells the GET frame that the running request's answer comes from the object database alone,
// read at one state of it: the frame may then keep the answer's bytes for that state
// (RequestFrame.h). Called once the rows were read, never for an answer that holds anything else.
void answeredFromDatabase();

// Whether every row of an object's answer comes from the database (none shows the clock).
bool fromDatabaseOnly(std::span<const MemberRow> rows);

template <class Model, class Query>
HandlerResult readObject(const web::http::http_request& request,
                         const ReadResource<Model>& resource, Query query) {
    std::vector<Model> records;
    if (!readRecords(request, resource.word, query, records))
        return notFoundReply();
    if (fromDatabaseOnly(resource.rows))
        answeredFromDatabase();
    if (records.empty())
        return resource.absentObjectNotFound ? notFoundReply() : noContentReply();
    return okReply(objectOf(records.front(), resource.rows));
}

template <class Model, class Query>
HandlerResult readField(const web::http::http_request& request, const ReadResource<Model>& resource,
                        Query query) {
    std::vector<Model> records;
    std::string name;
    if (!readRecords(request, resource.word, query, records, &name, resource.fieldConversionWord))
        return notFoundReply();
    if (fromDatabaseOnly(resource.rows))
        answeredFromDatabase();
    if (records.empty())
        return resource.absentFieldNotFound ? notFoundReply() : noContentReply();
    rapidjson::Document field;
    if (!fieldOf(records.front(), resource.rows, name, field))
        return notFoundReply();
    return okReply(std::move(field));
}

// The list; a path whose ids do not convert fails out of the handler unless answersConversion. A
// query that takes the list's columns as well reads those only (readColumns): a list shows two or
// three members of records of some sixty columns.
template <class Model, class Query>
HandlerResult readList(const web::http::http_request& request, const ReadResource<Model>& resource,
                       Query query, bool answersConversion, ListExtra extra = {}) {
    const std::string_view names[] = {resource.listId, resource.listName, extra.column};
    const ListColumns columns(names, extra.name.empty() ? 2 : 3);
    const auto read = [&query, columns](const CReadPath& path) {
        if constexpr (std::is_invocable_v<Query&, const CReadPath&, ListColumns>)
            return query(path, columns);
        else
            return query(path);
    };
    std::vector<Model> records;
    if (answersConversion) {
        if (!readRecords(request, resource.word, read, records))
            return notFoundReply();
    } else {
        CReadPath path(request);
        try {
            records = read(path);
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceReadFailure(TRC_DATABASE, resource.word, error);
            return notFoundReply();
        }
    }
    answeredFromDatabase();
    if (records.empty())
        return noContentReply();
    return okReply(listOf(records, resource.listId, resource.listName, extra));
}

} // namespace VXWEB
