// Reading CIM-XML into element chains and writing it back.
#include "CIMelement.h"
#include "CIMsettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vxwbem;

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

std::string Message(const std::string& inner) {
    return DECLARATION + "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">" + inner + "</CIM>";
}

std::string Generated(const CIMelement& element) {
    std::string out;
    EXPECT_EQ(element.GenerateCIMXML(out), 0);
    return out;
}

size_t Count(const CIMelement& root) {
    size_t count = 0;
    for (const CIMelement* e = &root; e != nullptr; e = e->m_Next)
        ++count;
    return count;
}

// Restores the default settings when a test ends.
class SettingsScope {
public:
    explicit SettingsScope(const CIMsettings& settings) { CIMsettings::Set(settings); }
    ~SettingsScope() { CIMsettings::Set(CIMsettings()); }
};

// ---- Sample documents go round ---------------------------------------------------------------

struct SAMPLE {
    const char* name;
    std::string text;
    size_t elements;
};

const SAMPLE SAMPLES[] = {
    {"named instances with arrays and references",
     Message("<MESSAGE ID=\"1001\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
             "<IMETHODRESPONSE NAME=\"EnumerateInstances\"><IRETURNVALUE><VALUE.NAMEDINSTANCE>"
             "<INSTANCENAME CLASSNAME=\"VX_Disk\"><KEYBINDING NAME=\"DeviceID\">"
             "<KEYVALUE VALUETYPE=\"string\">disk-0</KEYVALUE></KEYBINDING></INSTANCENAME>"
             "<INSTANCE CLASSNAME=\"VX_Disk\">"
             "<PROPERTY NAME=\"Size\" TYPE=\"uint64\"><VALUE>1000</VALUE></PROPERTY>"
             "<PROPERTY.ARRAY NAME=\"Slots\" TYPE=\"uint16\"><VALUE.ARRAY><VALUE>0</VALUE>"
             "<VALUE>1</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
             "<PROPERTY.REFERENCE NAME=\"Owner\" REFERENCECLASS=\"VX_Volume\"><VALUE.REFERENCE>"
             "<INSTANCEPATH><NAMESPACEPATH><HOST>esx1</HOST><LOCALNAMESPACEPATH>"
             "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
             "</NAMESPACEPATH><INSTANCENAME CLASSNAME=\"VX_Volume\"><KEYBINDING NAME=\"DeviceID\">"
             "<KEYVALUE>vol-1</KEYVALUE></KEYBINDING></INSTANCENAME></INSTANCEPATH>"
             "</VALUE.REFERENCE></PROPERTY.REFERENCE>"
             "<PROPERTY NAME=\"Empty\" TYPE=\"string\"></PROPERTY>"
             "</INSTANCE></VALUE.NAMEDINSTANCE></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP>"
             "</MESSAGE>"),
     28},
    {"a class with qualifiers, methods and parameters",
     Message("<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
             "<IMETHODRESPONSE NAME=\"GetClass\"><IRETURNVALUE>"
             "<CLASS NAME=\"VX_Disk\" SUPERCLASS=\"VX_LogicalDevice\">"
             "<PROPERTY NAME=\"DeviceID\" TYPE=\"string\"><QUALIFIER NAME=\"Key\" TYPE=\"boolean\" "
             "OVERRIDABLE=\"false\"><VALUE>TRUE</VALUE></QUALIFIER></PROPERTY>"
             "<METHOD NAME=\"Locate\" TYPE=\"uint32\"><PARAMETER NAME=\"Seconds\" TYPE=\"uint16\"/>"
             "<PARAMETER.ARRAY NAME=\"Slots\" TYPE=\"uint16\"/></METHOD>"
             "</CLASS></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE>"),
     12},
    {"a method response with output parameters",
     Message("<MESSAGE ID=\"12\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
             "<METHODRESPONSE NAME=\"Refresh\"><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>4</VALUE>"
             "</RETURNVALUE><PARAMVALUE NAME=\"Job\" PARAMTYPE=\"string\"><VALUE>job-7</VALUE>"
             "</PARAMVALUE></METHODRESPONSE></SIMPLERSP></MESSAGE>"),
     8},
    {"an exported indication with an embedded object",
     Message("<MESSAGE ID=\"1007\" PROTOCOLVERSION=\"1.0\"><SIMPLEEXPREQ>"
             "<EXPMETHODCALL NAME=\"ExportIndication\"><EXPPARAMVALUE NAME=\"NewIndication\">"
             "<INSTANCE CLASSNAME=\"CIM_AlertIndication\">"
             "<PROPERTY NAME=\"SourceInstance\" TYPE=\"string\" EmbeddedObject=\"object\">"
             "<VALUE>&lt;INSTANCE CLASSNAME=&quot;VX_Disk&quot;&gt;&lt;/INSTANCE&gt;</VALUE>"
             "</PROPERTY></INSTANCE></EXPPARAMVALUE></EXPMETHODCALL></SIMPLEEXPREQ></MESSAGE>"),
     8},
    {"an error",
     Message("<MESSAGE ID=\"5\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
             "NAME=\"GetInstance\"><ERROR CODE=\"6\" DESCRIPTION=\"No such instance: &quot;a&quot; "
             "&amp; &lt;b&gt;\"/></IMETHODRESPONSE></SIMPLERSP></MESSAGE>"),
     5},
};

TEST(CimXml, SampleDocumentsComeBackAsTheyWereRead) {
    for (const SAMPLE& sample : SAMPLES) {
        SCOPED_TRACE(sample.name);
        CIMelement first;
        ASSERT_EQ(first.ParseCIMXML(sample.text), 0);
        EXPECT_EQ(Count(first), sample.elements);
        const std::string written = Generated(first);
        EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM ", 0), 0u);
        CIMelement second;
        ASSERT_EQ(second.ParseCIMXML(written), 0) << written;
        EXPECT_EQ(Generated(second), written);
        EXPECT_EQ(Count(second), sample.elements);
        for (const CIMelement *a = &first, *b = &second; a && b; a = a->m_Next, b = b->m_Next) {
            EXPECT_EQ(a->kind(), b->kind());
            EXPECT_EQ(a->m_Value ? std::string(a->m_Value) : "-",
                      b->m_Value ? std::string(b->m_Value) : "-");
            EXPECT_EQ(a->m_Parent ? a->m_Parent->kind() : -1,
                      b->m_Parent ? b->m_Parent->kind() : -1);
        }
    }
}

TEST(CimXml, AnApostropheAndAnAmpersandInAKeyValueSurviveTheTrip) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(
                  "<INSTANCENAME CLASSNAME='VX_Disk'><KEYBINDING NAME='Owner&apos;s \"id\"'>"
                  "<KEYVALUE>it&apos;s Smith &amp; Co's disk</KEYVALUE></KEYBINDING>"
                  "</INSTANCENAME>")),
              0);
    CIMelement* name = root.findInstanceName("Owner's \"id\"", "it's Smith & Co's disk");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->attr_find(A_CLASSNAME), "VX_Disk");

    std::string written;
    ASSERT_EQ(name->GenerateCIMXML(written), 0);
    EXPECT_EQ(written, "<INSTANCENAME CLASSNAME=\"VX_Disk\">\n"
                       "<KEYBINDING NAME=\"Owner's &quot;id&quot;\">\n"
                       "<KEYVALUE>it's Smith &amp; Co's disk</KEYVALUE>\n"
                       "</KEYBINDING>\n"
                       "</INSTANCENAME>\n");
    CIMelement again;
    ASSERT_EQ(again.ParseCIMXML(Message(written)), 0);
    EXPECT_STREQ(again.getValueOf(E_KEYBINDING, "Owner's \"id\""), "it's Smith & Co's disk");
}

TEST(CimXml, TextsThatXmlWouldChangeAreWrittenAsReferences) {
    CIMelement root;
    root.setKind(E_CIM);
    root.attr_put(A_CIMVERSION, "2.0");
    CIMelement* value = root.makeNextElement();
    value->setKind(E_VALUE);
    value->attr_put(A_NAME, "tab\there\nline\r<&>\"'");
    value->m_Value = new char[32];
    strcpy(value->m_Value, "a<b>&c\r\nd\"e'");
    const std::string written = Generated(root);
    EXPECT_NE(written.find("NAME=\"tab&#9;here&#10;line&#13;&lt;&amp;&gt;&quot;'\">"
                           "a&lt;b&gt;&amp;c&#13;\nd\"e'</VALUE>"),
              std::string::npos)
        << written;
    CIMelement again;
    ASSERT_EQ(again.ParseCIMXML(written), 0);
    EXPECT_STREQ(again.m_Next->attr_find(A_NAME), "tab\there\nline\r<&>\"'");
    EXPECT_STREQ(again.m_Next->m_Value, "a<b>&c\r\nd\"e'");
}

// ---- What is refused
// -------------------------------------------------------------------------------

TEST(CimXml, RefusesWhatIsNoCimMessage) {
    struct {
        const char* why;
        std::string text;
    } const cases[] = {
        {"no declaration", "<CIM CIMVERSION=\"2.0\"><VALUE>a</VALUE></CIM>"},
        {"CIM without attributes", DECLARATION + "<CIM><VALUE>a</VALUE></CIM>"},
        {"another top element", DECLARATION + "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"/>"},
        {"a second top element", Message("") + "<CIM CIMVERSION=\"2.0\"/>"},
        {"an unknown element", Message("<VALUE><DISK/></VALUE>")},
        {"an element name in the wrong case", Message("<Value>a</Value>")},
        {"text beside elements", Message("<VALUE.ARRAY>x<VALUE>a</VALUE></VALUE.ARRAY>")},
        {"text after an element", Message("<VALUE.ARRAY><VALUE>a</VALUE>x</VALUE.ARRAY>")},
        {"a missing end tag", Message("<VALUE>a")},
        {"an apostrophe closing a value early", Message("<VALUE NAME='it's'/>")},
        {"nothing", ""},
        {"a declaration alone", DECLARATION},
    };
    for (const auto& c : cases) {
        CIMelement root;
        EXPECT_EQ(root.ParseCIMXML(c.text), CIM_FAILED) << c.why;
    }
}

std::string Nested(unsigned depth) {
    std::string text = DECLARATION + "<CIM CIMVERSION=\"2.0\">";
    for (unsigned i = 1; i < depth; ++i)
        text += "<VALUE.ARRAY>";
    for (unsigned i = 1; i < depth; ++i)
        text += "</VALUE.ARRAY>";
    return text + "</CIM>";
}

TEST(CimXml, BoundsTheNestingDepth) {
    CIMelement root;
    EXPECT_EQ(root.ParseCIMXML(Nested(1000)), CIM_FAILED);
    EXPECT_EQ(root.ParseCIMXML(Nested(65)), CIM_FAILED);
    ASSERT_EQ(root.ParseCIMXML(Nested(64)), 0);
    EXPECT_EQ(Count(root), 64u);
    EXPECT_EQ(root.getLastElement()->m_Parent->m_Parent->kind(), E_VALUE_ARRAY);

    CIMsettings deeper;
    deeper.m_MaxDepth = 2000;
    SettingsScope scope(deeper);
    ASSERT_EQ(root.ParseCIMXML(Nested(1000)), 0);
    EXPECT_EQ(Count(root), 1000u);
    // Long chains are written, read again and freed without recursion.
    CIMelement again;
    ASSERT_EQ(again.ParseCIMXML(Generated(root)), 0);
    EXPECT_EQ(Count(again), 1000u);
}

TEST(CimXml, BoundsTheMessageSize) {
    const std::string text = Message("<VALUE>" + std::string(200, 'x') + "</VALUE>");
    CIMsettings small;
    small.m_MaxMessageBytes = text.size() - 1;
    {
        SettingsScope scope(small);
        CIMelement root;
        EXPECT_EQ(root.ParseCIMXML(text), CIM_FAILED);
        EXPECT_EQ(root.kind(), -1);
    }
    CIMelement root;
    EXPECT_EQ(root.ParseCIMXML(text), 0);
}

// ---- What is kept
// ----------------------------------------------------------------------------------

TEST(CimXml, TextLosesItsLeadingBlanksOnly) {
    struct {
        const char* content;
        const char* value; // null: none
    } const cases[] = {
        {"\n  abc \n", "abc \n"},
        {"   ", nullptr},
        {"", nullptr},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"<![CDATA[a<b]]>", "a<b"},
        {"<!-- a note -->", nullptr},
        {"&#x41;&#66;&lt;", "AB<"},
    };
    for (const auto& c : cases) {
        CIMelement root;
        ASSERT_EQ(root.ParseCIMXML(Message(std::string("<VALUE>") + c.content + "</VALUE>")), 0)
            << c.content;
        if (c.value == nullptr)
            EXPECT_EQ(root.m_Next->m_Value, nullptr) << c.content;
        else
            EXPECT_STREQ(root.m_Next->m_Value, c.value);
    }
}

// Whatever bytes the server sent, and whatever a character reference names, the values and
// attribute texts of the tree are valid UTF-8: each ill-formed part is one U+FFFD.
TEST(CimXml, TextsAndAttributesAreValidUtf8WhateverTheServerSent) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string sent;
        std::string taken;
    } cases[] = {
        {"Disk \xC3\xA4 \xF0\x9F\x98\x80", "Disk \xC3\xA4 \xF0\x9F\x98\x80"},
        {"Disk\xFF"
         "0",
         "Disk" + R + "0"},
        {"\xC0\xAF", R + R},
        {"\xED\xA0\x80", R + R + R},
        {"Disk \xE2\x82", "Disk " + R},
        {"a&#xD800;b", "a" + R + R + R + "b"},
    };
    for (const auto& c : cases) {
        CIMelement root;
        ASSERT_EQ(root.ParseCIMXML(Message("<KEYBINDING NAME=\"" + c.sent + "\"><KEYVALUE>" +
                                           c.sent + "</KEYVALUE></KEYBINDING>")),
                  0)
            << c.sent;
        EXPECT_EQ(std::string(root.m_Next->attr_find(A_NAME)), c.taken) << c.sent;
        EXPECT_EQ(std::string(root.m_Next->m_Next->m_Value), c.taken) << c.sent;
    }
}

TEST(CimXml, UnknownAttributesAreKeptAndEndTheWrittenList) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message("<PROPERTY NAME=\"x\" FOO=\"1\" TYPE=\"string\" "
                                       "embeddedobject=\"instance\"/>")),
              0);
    CIMelement* property = root.m_Next;
    const char* text = nullptr;
    EXPECT_EQ(property->attr_get(1, &text), A_UNKNOWN);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(property->attr_get(3, &text), A_EMBEDDEDOBJECT);
    EXPECT_STREQ(property->attr_find(A_TYPE), "string");
    std::string written;
    ASSERT_EQ(property->GenerateCIMXML(written), 0);
    EXPECT_EQ(written, "<PROPERTY NAME=\"x\"/>\n");
}

TEST(CimXml, WritesOneElementALine) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message("<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
                                       "<INSTANCENAME CLASSNAME=\"A\"/><VALUE>v</VALUE>"
                                       "</MESSAGE>")),
              0);
    EXPECT_EQ(Generated(root), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                               "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
                               "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">\n"
                               "<INSTANCENAME CLASSNAME=\"A\"/>\n"
                               "<VALUE>v</VALUE>\n"
                               "</MESSAGE>\n"
                               "</CIM>\n");
    // A CIM element replaces what the output held; any other is appended.
    std::string out = "kept\n";
    ASSERT_EQ(root.findelement(E_INSTANCENAME, 0)->GenerateCIMXML(out), 0);
    EXPECT_EQ(out, "kept\n<INSTANCENAME CLASSNAME=\"A\"/>\n");
    ASSERT_EQ(root.GenerateCIMXML(out), 0);
    EXPECT_EQ(out.rfind("<?xml", 0), 0u);

    // A property marked with a value of its own (as class definitions are) stays one line.
    CIMelement property;
    property.setKind(E_PROPERTY);
    property.attr_put(A_NAME, "DeviceID");
    property.m_Value = new char[4];
    strcpy(property.m_Value, "Key");
    EXPECT_EQ(Generated(property), "<PROPERTY NAME=\"DeviceID\">Key</PROPERTY>\n");
}

TEST(CimXml, RefusesToWriteAChainWhoseParentsDoNotFit) {
    // root > a > b, and c hangs below an element outside the chain that lies below a.
    CIMelement root;
    root.setKind(E_CIM);
    CIMelement* a = root.makeNextElement();
    a->setKind(E_VALUE_ARRAY);
    CIMelement* b = a->makeNextElement();
    b->setKind(E_VALUE);
    CIMelement outside;
    outside.setKind(E_VALUE_ARRAY);
    outside.m_Parent = a;
    CIMelement* c = new CIMelement;
    c->setKind(E_VALUE);
    c->m_Parent = &outside;
    b->m_Next = c;
    std::string out;
    EXPECT_EQ(a->GenerateCIMXML(out), CIM_FAILED);
    CIMelement tagless;
    EXPECT_EQ(tagless.GenerateCIMXML(out), CIM_FAILED);
}

} // namespace
