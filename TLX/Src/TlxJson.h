// A small wrapper around RapidJSON for code that reads a JSON text and picks typed members out of
// it, and the compact text of a document.
//
// Every object taken from one document shares that document through a shared pointer, so a member
// stays valid after the object it came from is gone. A document and its objects belong to one
// thread at a time. Failures throw TJsonException, a standard exception outside the throw-state
// protocol, which callers catch themselves.
#pragma once

#include <rapidjson/document.h>

#include <exception>
#include <memory>
#include <string>

namespace TLX::Json {

class TJsonException : public std::exception {};

namespace TJsonObjectNS {

// The member types findMember checks for; from DT_ANY on no type is checked.
struct TDataType {
    enum E {
        DT_OBJECT = 0,
        DT_ARRAY = 1,
        DT_STRING = 2,
        // A number that fits a signed 32-bit integer.
        DT_INT = 3,
        // A number written with a fraction or an exponent, or too large for a 64-bit integer.
        DT_DOUBLE = 4,
        DT_ANY = 5,
    };
};

} // namespace TJsonObjectNS

class TJsonObject {
public:
    using Document = rapidjson::Document;
    using Value = rapidjson::Value;

    TJsonObject(TJsonObject&& other) noexcept;
    // Stands for the whole document.
    explicit TJsonObject(std::shared_ptr<Document> document);
    // Stands for one value of the document.
    TJsonObject(std::shared_ptr<Document> document, Value* value);
    TJsonObject& operator=(TJsonObject&& other) noexcept;
    TJsonObject(const TJsonObject&) = delete;
    TJsonObject& operator=(const TJsonObject&) = delete;
    ~TJsonObject();

    // Parses text (NUL-terminated) into a new document and stands for its root.
    static TJsonObject constructFromParse(const char* text);
    // The member name of this object's value (exact, case-sensitive), of the given type. A value
    // that is not a JSON object, a missing member or one of another type throws.
    TJsonObject findMember(const char* name, TJsonObjectNS::TDataType::E type) const;

    std::shared_ptr<Document> jsonDoc_Get() const { return m_pDocument; }
    // The value, or null for an object that stands for the whole document.
    Value* jsonValue_Get() const { return m_pValue; }

private:
    std::shared_ptr<Document> m_pDocument;
    Value* m_pValue;
};

// The document as compact JSON text, without any blank.
std::string JSONToString(const rapidjson::Document& document);

} // namespace TLX::Json
