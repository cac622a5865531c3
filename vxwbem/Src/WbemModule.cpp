// The library's module record, its exported tables and constants, and the text helpers.
#include "CIMelement.h"
#include "WbemInternal.h"

#include <cstring>
#include <new>

namespace vxwbem {

// Registered with the base library's module list when the library loads, and taken off it again
// when it unloads. The library has no message file and no error list of its own.
TLX::Misc::CModuleInfo MODULE_INFO(300, "vxwbem", "P:7.10.2 F:7.10.2", nullptr, nullptr);

const char* const known_cim_elements[CIM_ELEMENT_COUNT] = {
#define VXWBEM_ELEMENT(id, name) name,
#include "CIMnames.def"
};

const char* const known_cim_attributes[CIM_ATTRIBUTE_COUNT] = {
#define VXWBEM_ATTRIBUTE(id, name) name,
#include "CIMnames.def"
};

const char* const known_cim_types[CIM_TYPE_COUNT] = {
#define VXWBEM_TYPE(id, name) name,
#include "CIMnames.def"
};

static_assert(CIM_ELEMENT_COUNT == 71 && E_UNKNOWN == 70, "70 element names and unknown");
static_assert(CIM_ATTRIBUTE_COUNT == 34 && A_UNKNOWN == 33, "33 attribute names and unknown");
static_assert(CIM_TYPE_COUNT == 16 && T_REFERENCE == 15, "16 data types");

const char* const PROP_SYSTEMNAME = "SystemName";
const char* const PROP_CREATIONCLASSNAME = "CreationClassName";
const char* const PROP_NAME = "Name";
const char* const PROP_SOURCENAMESPACE = "SourceNamespace";
const char* const PROP_DESTINATION = "Destination";
const char* const PROP_SYSCREATIONCLASSNAME = "SystemCreationClassName";
const char* const PROP_QUERY = "Query";
const char* const PROP_QUERYLANGUAGE = "QueryLanguage";

int do_cim_debug = 0;

namespace Internals {

bool SameNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return false;
    size_t length = strlen(a);
    if (length != strlen(b))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

char* CopyText(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t length = strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr)
        memcpy(copy, text, length + 1);
    return copy;
}

void AppendEscapedText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            // A reader turns a bare CR into a line feed; the reference keeps it.
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

void AppendEscapedAttribute(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // A reader turns these into blanks inside an attribute value; the references keep them.
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace Internals
} // namespace vxwbem
