// The CIM operations against the fake CIM server: enumerations, classes, creating, changing and
// deleting instances, extrinsic methods, namespaces, the retry, and what is never sent.
#include "ClientFixture.h"
#include "Loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace WbemTests {
namespace {

using namespace vxwbem;

std::vector<CIMelement*> Children(CIMelement* list) {
    std::vector<CIMelement*> children;
    for (CIMelement* e = list ? list->m_Next : nullptr; e != nullptr;
         e = e->getLastElement()->m_Next)
        children.push_back(e);
    return children;
}

TEST_F(CimClientTest, EnumeratingThreeInstancesGivesThreeNamesAndThreeInstancesInOrder) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    CIMelement* first = m_Cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 0);
    std::vector<CIMelement*> names = Children(disks->m_InstanceNames);
    std::vector<CIMelement*> instances = Children(disks->m_Properties);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(first, names[0]);
    const char* const ids[] = {"disk-0", "disk-1", "it's <2>"};
    const char* const elementNames[] = {"Disk 0", "Disk 1 & spare", "Disk \"2\""};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(names[i]->isKind(E_INSTANCENAME));
        EXPECT_EQ(names[i]->m_Parent, disks->m_InstanceNames);
        EXPECT_STREQ(names[i]->getValueOf(E_KEYBINDING, "DeviceID"), ids[i]);
        EXPECT_TRUE(instances[i]->isKind(E_INSTANCE));
        EXPECT_EQ(instances[i]->m_Parent, disks->m_Properties);
        EXPECT_STREQ(instances[i]->getValueOf(E_PROPERTY, "ElementName"), elementNames[i]);
    }
    // Only what was asked for: no optional parameter, no property list.
    const std::string body = Requests().back().m_Body;
    EXPECT_EQ(body.find("LocalOnly"), std::string::npos);
    EXPECT_EQ(body.find("PropertyList"), std::string::npos);
}

// A server that sends bytes that are no UTF-8 hands the caller valid UTF-8 all the same.
TEST_F(CimClientTest, AValueThatIsNoUtf8ReachesTheCallerWithReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string hex; // what the server sends in place of "Disk 0"
        std::string value;
    } cases[] = {
        {"4469736bc3a4", "Disk\xC3\xA4"},
        {"4469736bff30", "Disk" + R + "0"},
        {"c0afeda080", R + R + R + R + R},
        {"4469736b20e282", "Disk " + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        m_Server->Faults({"bytes:Disk 0=" + c.hex});
        CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
        ASSERT_NE(m_Cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr), nullptr);
        EXPECT_EQ(Requests().back().m_Fault, "bytes:Disk 0=" + c.hex);
        const char* value = disks->m_Properties->m_Next->getValueOf(E_PROPERTY, "ElementName");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), c.value);
    }
}

TEST_F(CimClientTest, OptionalBooleansAndPropertyListsAreSentOnlyWhenGiven) {
    m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    CIMarray properties;
    properties.putargv(0, "Size");
    properties.putargv(0, "");
    properties.putargv(0, "ElementName");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstances(0, 2, 1, -1, &properties), nullptr);
    const std::string body = Requests().back().m_Body;
    EXPECT_NE(body.find("<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>false</VALUE>\n</IPARAMVALUE>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("IncludeQualifiers"), std::string::npos);
    EXPECT_NE(body.find("<IPARAMVALUE NAME=\"IncludeClassOrigin\"><VALUE>true</VALUE>"),
              std::string::npos);
    EXPECT_EQ(body.find("DeepInheritance"), std::string::npos);
    EXPECT_NE(body.find("<VALUE.ARRAY>\n<VALUE>Size</VALUE>\n<VALUE>ElementName</VALUE>\n"
                        "</VALUE.ARRAY>"),
              std::string::npos)
        << body;
    // The server sent only the properties asked for.
    CIMelement* instance = m_Cim.m_pcls->m_Properties->m_Next;
    EXPECT_EQ(instance->findProperty("Healthy"), nullptr);
    EXPECT_NE(instance->findProperty("Size"), nullptr);
}

TEST_F(CimClientTest, AClassWithoutInstancesGivesNoNameAndNoError) {
    CIMclass* volumes = m_Cim.setCurrentClass("VX_Volume", "root/cimv2");
    EXPECT_EQ(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 0);
    EXPECT_EQ(volumes->m_InstanceNames, nullptr);
    EXPECT_EQ(m_Cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr), nullptr);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 0);
}

TEST_F(CimClientTest, AnInstanceIsReadByTheNameTheServerGave) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    // The key holds an apostrophe and markup characters; the name goes back as the server wrote it.
    CIMelement* name = disks->m_InstanceNames->findInstanceName("DeviceID", "it's <2>");
    ASSERT_NE(name, nullptr);
    CIMelement* instance = m_Cim.Imethod_GetInstance(name, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance, disks->m_Properties->m_Next);
    EXPECT_STREQ(instance->getValueOf(E_PROPERTY, "ElementName"), "Disk \"2\"");
    EXPECT_EQ(Requests().back().m_CimError, 0);
}

TEST_F(CimClientTest, AGetInstanceRequestIsWrittenElementByElement) {
    // An instance name as a server hands it out.
    CIMelement answer;
    ASSERT_EQ(answer.ParseCIMXML(
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                  "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
                  "<MESSAGE ID=\"5\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
                  "<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\"><IRETURNVALUE>"
                  "<INSTANCENAME CLASSNAME=\"VX_Disk\"><KEYBINDING NAME=\"DeviceID\">"
                  "<KEYVALUE VALUETYPE=\"string\">disk-0</KEYVALUE></KEYBINDING></INSTANCENAME>"
                  "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>"),
              0);
    CIMelement* name = answer.findelement(E_INSTANCENAME, 0);
    ASSERT_NE(name, nullptr);
    // A namespace without "/" is one NAMESPACE element.
    m_Cim.setCurrentClass("VX_Disk", "interop");
    CIMarray properties;
    properties.putargv(0, "Size");
    properties.putargv(0, "ElementName");
    m_Cim.Imethod_GetInstance(name, 1, &properties);
    ASSERT_GE(RequestCount(), 1u);
    const CimTest::CRequest request = Requests().front();
    EXPECT_EQ(request.m_Method, "GetInstance");
    EXPECT_EQ(request.m_Object, "interop");
    EXPECT_EQ(request.m_Body, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                              "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
                              "<MESSAGE ID=\"1001\" PROTOCOLVERSION=\"1.0\">\n"
                              "<SIMPLEREQ>\n"
                              "<IMETHODCALL NAME=\"GetInstance\">\n"
                              "<LOCALNAMESPACEPATH>\n"
                              "<NAMESPACE NAME=\"interop\"/>\n"
                              "</LOCALNAMESPACEPATH>\n"
                              "<IPARAMVALUE NAME=\"InstanceName\">\n"
                              "<INSTANCENAME CLASSNAME=\"VX_Disk\">\n"
                              "<KEYBINDING NAME=\"DeviceID\">\n"
                              "<KEYVALUE VALUETYPE=\"string\">disk-0</KEYVALUE>\n"
                              "</KEYBINDING>\n"
                              "</INSTANCENAME>\n"
                              "</IPARAMVALUE>\n"
                              "<IPARAMVALUE NAME=\"IncludeClassOrigin\"><VALUE>true</VALUE>\n"
                              "</IPARAMVALUE>\n"
                              "<IPARAMVALUE NAME=\"PropertyList\">\n"
                              "<VALUE.ARRAY>\n"
                              "<VALUE>Size</VALUE>\n"
                              "<VALUE>ElementName</VALUE>\n"
                              "</VALUE.ARRAY>\n"
                              "</IPARAMVALUE>\n"
                              "</IMETHODCALL>\n"
                              "</SIMPLEREQ>\n"
                              "</MESSAGE>\n"
                              "</CIM>\n");
}

TEST_F(CimClientTest, AClassComesBackAsKeyMarkedPropertiesAndMethodsWithTheirParameters) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_EQ(m_Cim.Imethod_GetClass(0, 1, 0, nullptr), 0);
    ASSERT_NE(disks->m_Properties, nullptr);
    EXPECT_TRUE(disks->m_Properties->isKind(E_INSTANCE));
    EXPECT_STREQ(disks->m_Properties->attr_find(A_CLASSNAME), "VX_Disk");
    std::vector<std::string> properties;
    for (CIMelement* p : Children(disks->m_Properties)) {
        properties.push_back(std::string(p->attr_find(A_NAME)) + (p->m_Value ? "=Key" : ""));
        EXPECT_EQ(p->m_Parent, disks->m_Properties);
    }
    EXPECT_EQ(properties, (std::vector<std::string>{"DeviceID=Key", "ElementName", "Size",
                                                    "Healthy", "Temperature", "Slots"}));
    std::vector<std::string> methods;
    for (CIMelement* e = disks->m_Methods; e != nullptr; e = e->m_Next) {
        methods.push_back(std::string(known_cim_elements[e->kind()]) + " " + e->attr_find(A_NAME));
        if (!e->isKind(E_METHOD)) {
            EXPECT_TRUE(e->m_Parent->isKind(E_METHOD));
        }
    }
    EXPECT_EQ(methods,
              (std::vector<std::string>{"METHOD Locate", "PARAMETER Seconds", "PARAMETER Note",
                                        "METHOD Refresh", "PARAMETER.ARRAY Slots"}));
}

TEST_F(CimClientTest, WhatCannotBeBuiltIsNeverSent) {
    struct {
        const char* what;
        std::function<int(CIMcontainer&)> call;
    } const cases[] = {
        {"GetClass without a current class",
         [](CIMcontainer& c) { return c.Imethod_GetClass(-1, -1, -1, nullptr); }},
        {"GetClass without a class name",
         [](CIMcontainer& c) {
             c.setCurrentClass(nullptr, "root/cimv2");
             return c.Imethod_GetClass(-1, -1, -1, nullptr);
         }},
        {"DeleteInstance without a name",
         [](CIMcontainer& c) {
             c.setCurrentClass("VX_Disk", "root/cimv2");
             return c.Imethod_DeleteInstance(nullptr);
         }},
        {"CreateClass of no class",
         [](CIMcontainer& c) {
             c.setCurrentClass("VX_Disk", "root/cimv2");
             CIMelement notAClass;
             notAClass.setKind(E_INSTANCE);
             return c.Imethod_CreateClass(notAClass);
         }},
        {"a property type beyond the table",
         [](CIMcontainer& c) {
             c.setCurrentClass("VX_Disk", "root/cimv2");
             _properties_ properties[] = {{"DeviceID", 16, 1, const_cast<char*>("x"), nullptr},
                                          {nullptr, 0, 0, nullptr, nullptr}};
             return c.Imethod_CreateInstance(properties) == nullptr ? CIM_FAILED : 0;
         }},
        {"ExecQuery without a language",
         [](CIMcontainer& c) {
             c.setCurrentClass("VX_Disk", "root/cimv2");
             return c.Imethod_ExecQuery("", "VX_Disk");
         }},
        {"an extrinsic method without a current class",
         [](CIMcontainer& c) { return c.performExtrinsicMethod("Locate", nullptr, nullptr); }},
    };
    for (const auto& c : cases) {
        CIMcontainer cim;
        Configure(cim.m_Connection, m_Server->Port());
        EXPECT_EQ(c.call(cim), CIM_FAILED) << c.what;
        EXPECT_EQ(cim.m_Connection.m_ErrCode, CIM_FAILED) << c.what;
    }
    // Operations the library does not offer leave the status alone.
    m_Cim.m_Connection.m_ErrCode = 0;
    EXPECT_EQ(m_Cim.Imethod_References(), CIM_FAILED);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 0);
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(CimClientTest, ACreatedInstanceHoldsTheValuesAsTypedAndIsDeletedByItsName) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    uint64_t size = 18446744073709551615ULL;
    uint8_t healthy = 2;
    int16_t temperature = -40;
    uint16_t slots[] = {7, 8, 9};
    _properties_ properties[] = {
        {"DeviceID", T_STRING, 1, const_cast<char*>("Smith & Co's <new>"), nullptr},
        {"ElementName", T_STRING, 0, nullptr, nullptr},
        {"Size", T_UINT64, 1, &size, nullptr},
        {"Healthy", T_BOOLEAN, 1, &healthy, nullptr},
        // Not an array: only the first value counts.
        {"Temperature", T_SINT16, 3, &temperature, nullptr},
        {"Slots", T_UINT16 | CIM_TYPE_ARRAY, 3, slots, nullptr},
        {nullptr, 0, 0, nullptr, nullptr},
    };
    CIMelement* name = m_Cim.Imethod_CreateInstance(properties);
    ASSERT_NE(name, nullptr) << Requests().back().m_Body;
    EXPECT_STREQ(name->getValueOf(E_KEYBINDING, "DeviceID"), "Smith & Co's <new>");
    EXPECT_EQ(name, disks->m_InstanceNames->m_Next);
    const std::vector<CimTest::CInstance> stored = m_Server->Instances("root/cimv2", "VX_Disk");
    ASSERT_EQ(stored.size(), 4u);
    const CimTest::CInstance& created = stored.back();
    EXPECT_EQ(created.at("DeviceID"), "Smith & Co's <new>");
    EXPECT_EQ(created.count("ElementName"), 0u);
    EXPECT_EQ(created.at("Size"), "18446744073709551615");
    EXPECT_EQ(created.at("Healthy"), "true");
    EXPECT_EQ(created.at("Temperature"), "-40");
    EXPECT_EQ(created.at("Slots"), "7,8,9");

    EXPECT_EQ(m_Cim.Imethod_DeleteInstance(name), 0);
    EXPECT_EQ(m_Server->Instances("root/cimv2", "VX_Disk").size(), 3u);
    // The name was the list's only one: the list is gone with it.
    EXPECT_EQ(disks->m_InstanceNames, nullptr);
}

TEST_F(CimClientTest, AChangedInstanceIsWrittenBack) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstances(-1, -1, -1, -1, nullptr), nullptr);
    CIMelement* name = disks->m_InstanceNames->m_Next;
    CIMelement changed;
    ASSERT_EQ(changed.ParseCIMXML("<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\">"
                                  "<INSTANCE CLASSNAME=\"VX_Disk\"><PROPERTY NAME=\"ElementName\" "
                                  "TYPE=\"string\"><VALUE>Renamed &amp; moved</VALUE></PROPERTY>"
                                  "</INSTANCE></CIM>"),
              0);
    CIMarray properties;
    properties.putargv(0, "ElementName");
    EXPECT_EQ(m_Cim.Imethod_ModifyInstance(name, *changed.m_Next, &properties), 0)
        << Requests().back().m_Body;
    EXPECT_EQ(m_Server->Instances("root/cimv2", "VX_Disk")[0].at("ElementName"), "Renamed & moved");
}

TEST_F(CimClientTest, AMethodsReturnValueIsItsStatus) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    CIMelement* name = disks->m_InstanceNames->m_Next;
    uint16_t seconds = 5;
    _paramvalue_ locate[] = {{"Seconds", T_UINT16, 1, &seconds},
                             {"Note", T_STRING, 1, const_cast<char*>("it's <on> & off")},
                             {"Unused", T_STRING, 0, nullptr},
                             {nullptr, 0, 0, nullptr}};
    EXPECT_EQ(m_Cim.performExtrinsicMethod("Locate", name, locate), 4);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 4);
    EXPECT_EQ(m_Cim.m_Connection.m_Curl, nullptr);
    CimTest::CRequest request = Requests().back();
    EXPECT_EQ(request.m_Method, "Locate");
    EXPECT_EQ(request.m_Parameters.at("Seconds"), "5");
    EXPECT_EQ(request.m_Parameters.at("Note"), "it's <on> & off");
    EXPECT_EQ(request.m_Parameters.count("Unused"), 0u);

    // Return value 0: the answer with the output parameters stays.
    uint16_t slots[] = {1, 2};
    _paramvalue_ refresh[] = {{"Slots", T_UINT16 | CIM_TYPE_ARRAY, 2, slots},
                              {nullptr, 0, 0, nullptr}};
    EXPECT_EQ(m_Cim.performExtrinsicMethod("Refresh", name, refresh), 0);
    EXPECT_EQ(Requests().back().m_Parameters.at("Slots"), "1,2");
    CIMelement* job = m_Cim.m_Connection.m_ResponseTree.findelement(E_PARAMVALUE, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->m_Next->m_Value, "job-7");

    // A method the class does not have is the server's error.
    EXPECT_EQ(m_Cim.performExtrinsicMethod("Eject", name, nullptr), 17);
}

TEST_F(CimClientTest, AnArrayOfReferencesIsNeverSent) {
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    CIMelement* name = disks->m_InstanceNames->m_Next;
    const size_t before = RequestCount();
    _paramvalue_ parameters[] = {{"Targets", T_REFERENCE | CIM_TYPE_ARRAY, 2, name},
                                 {nullptr, 0, 0, nullptr}};
    EXPECT_EQ(m_Cim.performExtrinsicMethod("Locate", name, parameters), CIM_FAILED);
    EXPECT_EQ(RequestCount(), before);
}

TEST_F(CimClientTest, ACimErrorIsNeverRetriedAsIfTheTransferHadFailed) {
    // ExecQuery is not supported by the server: CIM status 7, which is also libcurl's code for
    // "could not connect".
    m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    EXPECT_EQ(m_Cim.Imethod_ExecQuery("WQL", "VX_Disk"), 7);
    EXPECT_EQ(RequestCount(), 1u);
    EXPECT_EQ(m_Cim.m_Connection.m_Info, CIM_INFO_NO_CONNECT);
    // The same with a status the server names in its error.
    m_Server->Faults({"error:22"});
    EXPECT_EQ(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, 22);
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(CimClientTest, AFailedTransferIsTriedOnceMore) {
    struct {
        const char* fault;
        const char* password;
        int status;
        uint32_t info;
    } const cases[] = {
        {"close", "secret", 0, 0},
        {nullptr, "wrong", 22, CIM_INFO_AUTH_FAILED | CIM_INFO_NO_CONNECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : c.password);
        if (c.fault != nullptr)
            m_Server->Faults({c.fault});
        m_Cim.m_Connection.m_Passwd = c.password;
        m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
        const size_t before = RequestCount();
        m_Cim.Imethod_EnumerateInstanceNames();
        EXPECT_EQ(m_Cim.m_Connection.m_ErrCode, c.status);
        EXPECT_EQ(m_Cim.m_Connection.m_Info, c.info);
        EXPECT_EQ(RequestCount(), before + 2);
        std::vector<CimTest::CRequest> requests = Requests();
        // The same message both times.
        EXPECT_EQ(requests[before].m_Body, requests[before + 1].m_Body);
    }
}

TEST_F(CimClientTest, NamespacesAreAppendedToTheList) {
    std::vector<std::string> names = {"first", "second"};
    EXPECT_EQ(m_Cim.getNameSpace(names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "root/cimv2", "root/interop"}));
    EXPECT_EQ(m_Cim.m_pcls, nullptr);
    EXPECT_EQ(Requests().back().m_Object, "root%2Finterop");

    CIMcontainer unreachable;
    VxTest::RefusingPort refusing;
    Configure(unreachable.m_Connection, refusing.Port());
    std::vector<std::string> none;
    EXPECT_EQ(unreachable.getNameSpace(none), 7);
    EXPECT_TRUE(none.empty());
}

TEST_F(CimClientTest, ClassNamesAreEnumeratedWithoutAClassName) {
    m_Cim.setCurrentClass(nullptr, "root/cimv2");
    EXPECT_EQ(m_Cim.Imethod_EnumerateClassNames(1), 0);
    const std::string body = Requests().back().m_Body;
    EXPECT_NE(body.find("<IPARAMVALUE NAME=\"DeepInheritance\"><VALUE>true</VALUE>"),
              std::string::npos);
    EXPECT_EQ(body.find("NAME=\"ClassName\""), std::string::npos);
    std::vector<std::string> classes;
    for (CIMelement* e = m_Cim.m_Connection.m_ResponseTree.findelement(E_CLASSNAME, 0); e;
         e = e->m_Next)
        classes.push_back(e->attr_find(A_NAME));
    EXPECT_EQ(classes, (std::vector<std::string>{"VX_LogicalDevice", "VX_Disk", "VX_Volume"}));
}

TEST_F(CimClientTest, ACopyOfAContainerWorksOnItsOwnChain) {
    m_Cim.setCurrentClass("VX_Volume", "root/cimv2");
    CIMclass* disks = m_Cim.setCurrentClass("VX_Disk", "root/cimv2");
    ASSERT_NE(m_Cim.Imethod_EnumerateInstanceNames(), nullptr);
    CIMcontainer copy(m_Cim);
    ASSERT_NE(copy.m_pcls, nullptr);
    EXPECT_NE(copy.m_pcls, disks);
    EXPECT_STREQ(copy.m_pcls->ClassName(), "VX_Disk");
    EXPECT_EQ(copy.m_pcls, copy.m_Classes.m_Next);
    EXPECT_EQ(copy.m_pIndication, nullptr);
    ASSERT_NE(copy.m_pcls->m_InstanceNames, nullptr);
    CIMelement* name = copy.m_pcls->m_InstanceNames->m_Next;
    ASSERT_NE(copy.Imethod_GetInstance(name, -1, nullptr), nullptr);
    EXPECT_EQ(disks->m_Properties, nullptr);
    EXPECT_EQ(Children(disks->m_InstanceNames).size(), 3u);
}

TEST(CimClient, TheStorageDeviceTreeLeavesTheFlagsAsItFoundThem) {
    CIMcontainer cim;
    VxTest::RefusingPort refusing;
    CIMsettings settings;
    settings.m_AllowPlainHttpCredentials = true;
    CIMsettings::Set(settings);
    Configure(cim.m_Connection, refusing.Port());
    cim.m_Connection.m_Info = CIM_INFO_AUTH_FAILED;
    EXPECT_EQ(cim.get_sdt_from_core(), 7);
    EXPECT_EQ(cim.m_Connection.m_Info, CIM_INFO_AUTH_FAILED);
    CIMsettings::Set(CIMsettings());
}

TEST(CimClient, TheClientsNameIsItsAddressAndCreationTime) {
    CIMcontainer cim;
    cim.m_Connection.m_LocalIP = "10.1.2.3";
    cim.m_Connection.m_CreationTime = 0x5F3A2B1C;
    EXPECT_EQ(cim.ClientName(), "10.1.2.3_5F3A2B1C");
    cim.m_Connection.m_CreationTime = 0xAB;
    EXPECT_EQ(cim.ClientName(), "10.1.2.3_000000AB");
}

TEST(CimClient, ValuesAreWrittenByTheirType) {
    const uint8_t bytes[] = {0, 2, 255};
    const int8_t signedBytes[] = {-1};
    const uint32_t words[] = {4294967295u};
    const int64_t longs[] = {-9223372036854775807LL - 1};
    const float floats[] = {1.5f};
    const double doubles[] = {0.000001234567};
    struct {
        const void* values;
        size_t position;
        int type;
        const char* text;
    } const cases[] = {
        {bytes, 0, T_BOOLEAN, "false"},     {bytes, 1, T_BOOLEAN, "true"},
        {bytes, 2, T_UINT8, "255"},         {signedBytes, 0, T_SINT8, "-1"},
        {words, 0, T_UINT32, "4294967295"}, {longs, 0, T_SINT64, "-9223372036854775808"},
        {floats, 0, T_REAL32, "1.5"},       {doubles, 0, T_REAL64, "1.23457e-06"},
        {"text", 3, T_STRING, "text"},      {bytes, 0, T_DATETIME, ""},
        {bytes, 0, T_CHAR16, ""},           {nullptr, 0, T_STRING, ""},
    };
    for (const auto& c : cases) {
        std::string out = "old";
        EXPECT_EQ(CIMcontainer::ValueToString(c.values, c.position, c.type, out), strlen(c.text));
        EXPECT_EQ(out, c.text);
    }
}

} // namespace
} // namespace WbemTests
