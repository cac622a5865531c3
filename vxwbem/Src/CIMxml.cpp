// Reading CIM-XML text into an element chain and writing it back (CIMelement::ParseCIMXML and
// GenerateCIMXML).
//
// The text is read by the XML library of the base library (TLX::XML), so that both quote kinds,
// character references, comments and CDATA sections are taken as XML defines them; the document is
// then walked without recursion into the chain. What is accepted on top of well-formed XML:
// - the document starts with the XML declaration and its one top-level element is CIM, with
//   attributes;
// - every element name is one of the 70 CIM-XML names (exact case); attribute names outside the
//   table are kept with identifier 33 (unknown), "EmbeddedObject" in any case is identifier 32;
// - an element holds either child elements or text (with or without CDATA sections), never both;
//   its text loses the blanks before it, keeps the ones after it, and text of blanks only is none;
// - a message is at most CIMsettings::m_MaxMessageBytes long and nests at most m_MaxDepth deep;
// - texts and attribute values that are not well-formed UTF-8 once decoded are taken with each
//   ill-formed part replaced by U+FFFD (TLX::Strings::ValidUTF8), so that no caller gets bytes
//   that a UTF-8 reader of its own refuses.
//
// The generator writes one element a line, without indentation, and escapes every text and
// attribute value, so that what the parser decoded comes back unchanged.
#include "CIMelement.h"

#include "CIMsettings.h"
#include "TlxUtf8.h"
#include "TlxXml.h"
#include "WbemInternal.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace vxwbem {

using Internals::IsBlank;

namespace {

// Kinds 0 to 69 by name; "unknown" is no name the parser may produce.
int ElementKind(std::string_view name) {
    static const std::unordered_map<std::string_view, int> kinds = [] {
        std::unordered_map<std::string_view, int> map;
        for (int k = 0; k < E_UNKNOWN; ++k)
            map.emplace(known_cim_elements[k], k);
        return map;
    }();
    auto found = kinds.find(name);
    return found == kinds.end() ? -1 : found->second;
}

int AttributeId(const char* name) {
    static const std::unordered_map<std::string_view, int> ids = [] {
        std::unordered_map<std::string_view, int> map;
        for (int id = 0; id < A_UNKNOWN; ++id)
            map.emplace(known_cim_attributes[id], id);
        return map;
    }();
    auto found = ids.find(name);
    if (found != ids.end())
        return found->second;
    if (Internals::SameNoCase(name, "EmbeddedObject"))
        return A_EMBEDDEDOBJECT;
    TLX_TRACE(TRACE_ERROR, "ParseAttribute: unknown CIM Attribute: %s", name);
    return A_UNKNOWN;
}

// The text as the caller gets it: well-formed UTF-8, each ill-formed part (bytes the server sent,
// or a character reference to a surrogate) replaced by U+FFFD. Well-formed text is not copied.
const char* ValidText(const char* text, std::string& repaired) {
    if (TLX::Strings::IsValidUTF8(text))
        return text;
    repaired = TLX::Strings::ValidUTF8(text);
    return repaired.c_str();
}

// Fills one element from its XML node: kind, attributes and text. false (with a trace line) when
// the node cannot be taken.
bool FillElement(CIMelement& element, const TLX::XML::xml_node& node) {
    int k = ElementKind(node.name());
    if (k < 0) {
        TLX_TRACE(TRACE_ERROR, "findNextElement: Unknown CIM Elementname '%s'", node.name());
        return false;
    }
    element.setKind(k);
    std::string repaired;
    for (const TLX::XML::xml_attribute& attribute : node.attributes()) {
        if (element.attr_put(AttributeId(attribute.name()),
                             ValidText(attribute.value(), repaired)) != CIM_OK) {
            TLX_TRACE(TRACE_ERROR, "parseXMLbuffer: bad Attribute!");
            return false;
        }
    }
    std::string text;
    bool children = false;
    for (const TLX::XML::xml_node& child : node.children()) {
        if (child.type() == TLX::XML::node_element)
            children = true;
        else if (child.type() == TLX::XML::node_pcdata || child.type() == TLX::XML::node_cdata)
            text += child.value();
    }
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    if (start == text.size())
        return true;
    if (children) {
        TLX_TRACE(TRACE_ERROR, "parseXMLbuffer: <%s> holds both text and elements", node.name());
        return false;
    }
    element.m_Value = Internals::CopyText(ValidText(text.c_str() + start, repaired));
    if (element.m_Value == nullptr) {
        TLX_TRACE(TRACE_ERROR, "parseXMLbuffer: out of memory");
        return false;
    }
    return true;
}

// The first element child of node, or its next element sibling; empty when there is none.
TLX::XML::xml_node FirstElement(const TLX::XML::xml_node& node) {
    TLX::XML::xml_node child = node.first_child();
    while (child && child.type() != TLX::XML::node_element)
        child = child.next_sibling();
    return child;
}

TLX::XML::xml_node NextElement(const TLX::XML::xml_node& node) {
    TLX::XML::xml_node sibling = node.next_sibling();
    while (sibling && sibling.type() != TLX::XML::node_element)
        sibling = sibling.next_sibling();
    return sibling;
}

} // namespace

int CIMelement::ParseCIMXML(const std::string& text) {
    eclean();
    const CIMsettings settings = CIMsettings::Get();
    if (text.size() > settings.m_MaxMessageBytes) {
        TLX_TRACE(TRACE_ERROR, "ParseCIMXML: message of %d bytes, more than %d", text.size(),
                  settings.m_MaxMessageBytes);
        return CIM_FAILED;
    }
    TLX::XML::xml_document document;
    TLX::XML::xml_parse_result result;
    try {
        result = document.load_buffer(text.data(), text.size(),
                                      TLX::XML::parse_default | TLX::XML::parse_declaration,
                                      TLX::XML::encoding_utf8);
    } catch (const std::bad_alloc&) {
        TLX_TRACE(TRACE_ERROR, "ParseCIMXML: out of memory");
        return CIM_FAILED;
    }
    if (!result) {
        TLX_TRACE(TRACE_ERROR, "ParseCIMXML: %s at offset %d", result.description(), result.offset);
        return CIM_FAILED;
    }
    if (document.first_child().type() != TLX::XML::node_declaration) {
        TLX_TRACE(TRACE_ERROR, "ParseCIMXML: the message does not start with '<?xml '");
        return CIM_FAILED;
    }
    TLX::XML::xml_node top = FirstElement(document);
    if (!top || NextElement(top) || strcmp(top.name(), "CIM") != 0 || !top.first_attribute()) {
        TLX_TRACE(TRACE_ERROR, "ParseCIMXML: the message is not one CIM element with attributes");
        return CIM_FAILED;
    }

    // Pre-order walk: each element is appended at the tail of the chain, right after its parent's
    // earlier descendants.
    TLX::XML::xml_node node = top;
    CIMelement* parent = nullptr;
    CIMelement* tail = nullptr;
    unsigned depth = 1;
    for (;;) {
        CIMelement* element = this;
        if (tail != nullptr) {
            element = new (std::nothrow) CIMelement;
            if (element == nullptr) {
                TLX_TRACE(TRACE_ERROR, "parseXMLbuffer: MakeNextElement = NULL!!");
                return CIM_FAILED;
            }
            tail->m_Next = element;
        }
        element->m_Parent = parent;
        tail = element;
        if (!FillElement(*element, node))
            return CIM_FAILED;

        TLX::XML::xml_node child = FirstElement(node);
        if (child) {
            if (++depth > settings.m_MaxDepth) {
                TLX_TRACE(TRACE_ERROR, "ParseCIMXML: elements nested deeper than %d",
                          settings.m_MaxDepth);
                return CIM_FAILED;
            }
            parent = element;
            node = child;
            continue;
        }
        // No children: the next sibling, or the next sibling of the nearest ancestor that has one.
        CIMelement* at = element;
        TLX::XML::xml_node next = NextElement(node);
        while (!next && node != top) {
            node = node.parent();
            at = at->m_Parent;
            --depth;
            next = node == top ? TLX::XML::xml_node() : NextElement(node);
        }
        if (!next)
            return CIM_OK;
        node = next;
        parent = at->m_Parent;
    }
}

int CIMelement::GenerateCIMXML(std::string& out) const {
    const CIMelement* last = getLastElement();
    if (isKind(E_CIM))
        out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    for (const CIMelement* e = this;; e = e->m_Next) {
        int k = e->kind();
        if (k < 0 || k >= E_UNKNOWN) {
            TLX_TRACE(TRACE_ERROR, "GenerateCIMXML: bad data in CIMelement found!");
            return CIM_FAILED;
        }
        out += '<';
        out += known_cim_elements[k];
        for (size_t i = 0; i < e->attr_getcount(); ++i) {
            const CIMarray::CIMarrayElem* attribute = e->m_Attribute->getargv(i);
            int id = attribute->m_Id - 1;
            // An unknown attribute ends the list: its name is not known.
            if (id < 0 || id >= A_UNKNOWN)
                break;
            out += ' ';
            out += known_cim_attributes[id];
            out += "=\"";
            Internals::AppendEscapedAttribute(out, attribute->m_Value);
            out += '"';
        }
        const CIMelement* stop = e != last ? e->m_Next->m_Parent : m_Parent;
        if (stop == e) {
            out += ">\n";
            if (e->m_Value != nullptr)
                TLX_TRACE(TRACE_ERROR, "GenerateCIMXML: (#PCDATA) not allowed here!");
        } else {
            if (e->m_Value != nullptr) {
                out += '>';
                Internals::AppendEscapedText(out, e->m_Value);
                out += "</";
                out += known_cim_elements[k];
                out += ">\n";
            } else {
                out += "/>\n";
            }
            for (const CIMelement* a = e->m_Parent; a != stop; a = a->m_Parent) {
                int ak = a != nullptr ? a->kind() : -1;
                if (ak < 0 || ak >= E_UNKNOWN) {
                    TLX_TRACE(TRACE_ERROR, "GenerateCIMXML: bad data in CIMelement found!");
                    return CIM_FAILED;
                }
                out += "</";
                out += known_cim_elements[ak];
                out += ">\n";
            }
        }
        if (e == last)
            return CIM_OK;
    }
}

} // namespace vxwbem
