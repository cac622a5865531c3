// The element chain, the attribute vector and the class records, built from parsed documents.
#include "CIMelement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vxwbem;

// A CIM message around the given elements.
std::string Message(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" "
           "DTDVERSION=\"2.0\">" +
           inner + "</CIM>";
}

// The element of that kind and NAME (any name when null), n-th from 0, in the whole chain.
CIMelement* Find(CIMelement& root, int kind, const char* name = nullptr, int n = 0) {
    for (CIMelement* e = &root; e != nullptr; e = e->m_Next) {
        if (e->isKind(kind) && (name == nullptr || e->attr_find_exact(A_NAME, name) == 0) &&
            n-- == 0)
            return e;
    }
    return nullptr;
}

std::vector<int> Kinds(const CIMelement* first) {
    std::vector<int> kinds;
    for (const CIMelement* e = first; e != nullptr; e = e->m_Next)
        kinds.push_back(e->kind());
    return kinds;
}

std::string Text(const CIMelement& element) {
    std::string out;
    EXPECT_EQ(element.GenerateCIMXML(out), 0);
    return out;
}

// Two instance names with their instances, the second key nested deeper than the next element.
const char* const NAMED_INSTANCES =
    "<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
    "NAME=\"EnumerateInstances\"><IRETURNVALUE>"
    "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"VX_Disk\"><KEYBINDING NAME=\"DeviceID\">"
    "<KEYVALUE>disk-0</KEYVALUE></KEYBINDING></INSTANCENAME>"
    "<INSTANCE CLASSNAME=\"VX_Disk\"><PROPERTY NAME=\"Size\" TYPE=\"uint64\"><VALUE>10</VALUE>"
    "</PROPERTY></INSTANCE></VALUE.NAMEDINSTANCE>"
    "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"VX_Disk\"><KEYBINDING NAME=\"DeviceID\">"
    "<KEYVALUE>disk-1</KEYVALUE></KEYBINDING></INSTANCENAME>"
    "<INSTANCE CLASSNAME=\"VX_Disk\"><PROPERTY NAME=\"Size\" TYPE=\"uint64\"><VALUE>20</VALUE>"
    "</PROPERTY></INSTANCE></VALUE.NAMEDINSTANCE>"
    "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE>";

// ---- CIMarray ----------------------------------------------------------------------------------

TEST(CimArray, KeepsEntriesInOrderAndPrintsThemForTraceLines) {
    CIMarray array;
    EXPECT_EQ(array.print().substr(array.print().find(" size:")), " size: 0 []");
    array.putargv(3, "three");
    array.putargv(1, nullptr);
    array.putargv(1, "one");
    ASSERT_EQ(array.getargc(), 2u);
    EXPECT_EQ(array.getargv(0)->m_Id, 3);
    EXPECT_EQ(array.getargv(1)->m_Value, "one");
    EXPECT_EQ(array.getargv(2), nullptr);
    const std::string printed = array.print();
    EXPECT_EQ(printed.rfind("address: 0x", 0), 0u);
    EXPECT_NE(printed.find(" size: 2 [{3, three} {1, one} ]"), std::string::npos) << printed;

    CIMarray copy;
    copy.putargv(9, "gone");
    copy = array;
    ASSERT_EQ(copy.getargc(), 2u);
    EXPECT_EQ(copy.getargv(0)->m_Value, "three");
}

// ---- Attributes --------------------------------------------------------------------------------

TEST(CimElement, AttributesKeepTheirOrderAndTheFirstOfAnIdentifierIsFound) {
    CIMelement element;
    const char* text = nullptr;
    EXPECT_EQ(element.attr_get(0, &text), A_UNKNOWN);
    EXPECT_STREQ(text, "?");
    EXPECT_EQ(element.attr_get(0, nullptr), A_UNKNOWN);
    EXPECT_EQ(element.attr_getcount(), 0u);

    EXPECT_EQ(element.attr_put(A_NAME, "Disk"), 0);
    EXPECT_EQ(element.attr_put(A_TYPE, "string"), 0);
    EXPECT_EQ(element.attr_put(A_NAME, "Other"), 0);
    EXPECT_EQ(element.attr_getcount(), 3u);
    EXPECT_EQ(element.attr_get(1, &text), A_TYPE);
    EXPECT_STREQ(text, "string");
    EXPECT_EQ(element.attr_get(3, &text), A_UNKNOWN);
    EXPECT_STREQ(element.attr_find(A_NAME), "Disk");
    EXPECT_EQ(element.attr_find(A_CLASSNAME), nullptr);

    struct {
        int id;
        const char* text;
        int result;
    } const cases[] = {
        {A_NAME, "DISK", 0},
        {A_NAME, "disk", 0},
        {A_NAME, "Other", CIM_FAILED},
        {A_NAME, "Dis", CIM_FAILED},
        {A_NAME, "", CIM_FAILED},
        {A_NAME, nullptr, CIM_FAILED},
        {A_CLASSNAME, "Disk", CIM_FAILED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(element.attr_find_exact(c.id, c.text), c.result) << (c.text ? c.text : "null");
}

TEST(CimElement, AnEmptyAttributeIsNeverFoundExactly) {
    CIMelement element;
    element.attr_put(A_NAME, "");
    EXPECT_STREQ(element.attr_find(A_NAME), "");
    EXPECT_EQ(element.attr_find_exact(A_NAME, ""), CIM_FAILED);
}

// ---- Walking the chain
// ---------------------------------------------------------------------------

TEST(CimElement, TheFirstNextElementOfAnEmptyRootIsTheRootItself) {
    CIMelement root;
    EXPECT_EQ(root.makeNextElement(), &root);
    root.setKind(E_CIM);
    CIMelement* child = root.makeNextElement();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_Parent, &root);
    EXPECT_EQ(root.m_Next, child);
    child->setKind(E_MESSAGE);
    CIMelement* grandchild = child->makeNextElement();
    EXPECT_EQ(child->m_Next, grandchild);
    EXPECT_EQ(grandchild->m_Parent, child);
}

TEST(CimElement, ASubtreeEndsAtTheFirstElementThatDoesNotDescendFromIt) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    EXPECT_EQ(root.getLastElement()->m_Next, nullptr);
    // The key value is the last element of the first instance name; the instance that follows is
    // a child of the named instance, two levels up.
    CIMelement* key = Find(root, E_KEYVALUE);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getLastElement(), key);
    CIMelement* binding = Find(root, E_KEYBINDING);
    EXPECT_EQ(binding->getLastElement(), key);
    EXPECT_EQ(Text(*binding), "<KEYBINDING NAME=\"DeviceID\">\n<KEYVALUE>disk-0</KEYVALUE>\n"
                              "</KEYBINDING>\n");
    CIMelement* name = Find(root, E_INSTANCENAME);
    EXPECT_EQ(name->getLastElement(), key);
    EXPECT_TRUE(name->getLastElement()->m_Next->isKind(E_INSTANCE));
}

TEST(CimElement, FindElementSkipsWhatLiesInsideAnEarlierMatch) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(
                  Message("<VALUE.ARRAY><VALUE.ARRAY><VALUE>a</VALUE></VALUE.ARRAY><VALUE>b</VALUE>"
                          "</VALUE.ARRAY><VALUE.ARRAY><VALUE>c</VALUE></VALUE.ARRAY>")),
              0);
    CIMelement* second = root.findelement(E_VALUE_ARRAY, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->m_Next->m_Value, "c");
    EXPECT_EQ(root.findelement(E_VALUE_ARRAY, 2), nullptr);
    EXPECT_STREQ(root.findelement(E_VALUE, 1)->m_Value, "b");
}

TEST(CimElement, SearchesFindNamesKeysAndValuesWithoutRegardToCase) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    CIMelement* second = root.findInstanceName("deviceid", "DISK-1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, Find(root, E_INSTANCENAME, nullptr, 1));
    EXPECT_EQ(root.findInstanceName("DeviceID", "disk-2"), nullptr);
    EXPECT_EQ(root.findInstanceName("DeviceID", nullptr), nullptr);
    EXPECT_STREQ(second->getValueOf(E_KEYBINDING, "DEVICEID"), "disk-1");
    EXPECT_EQ(second->getValueOf(E_PROPERTY, "Size"), nullptr); // not in its subtree

    CIMelement* instance = second->getLastElement()->m_Next;
    EXPECT_STREQ(instance->getValueOf(E_PROPERTY, "size"), "20");
    EXPECT_STREQ(root.getValueOfProperty("SIZE"), "10");
    EXPECT_EQ(root.findProperty(""), nullptr);
    EXPECT_EQ(root.findProperty(nullptr), nullptr);
    EXPECT_EQ(instance->search_elem(E_PROPERTY, "size"), instance->m_Next);
    EXPECT_EQ(instance->search_elem(E_PROPERTY, "Speed"), nullptr);
}

// ---- Moving and deleting
// -------------------------------------------------------------------------

TEST(CimElement, RedirectMovesASubtreeOrABareElementToAnotherList) {
    for (bool withChildren : {true, false}) {
        CIMelement root;
        ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
        CIMelement* name = Find(root, E_INSTANCENAME);
        CIMelement* instance = name->getLastElement()->m_Next;
        CIMelement* list = nullptr;
        EXPECT_EQ(name->redirect_chain(&list, withChildren), instance);
        EXPECT_EQ(list, name);
        EXPECT_EQ(name->m_Parent, nullptr);
        EXPECT_EQ(Find(root, E_VALUE_NAMEDINSTANCE)->m_Next, instance);
        if (withChildren) {
            EXPECT_EQ(Kinds(list), (std::vector<int>{E_INSTANCENAME, E_KEYBINDING, E_KEYVALUE}));
            EXPECT_EQ(list->m_Next->m_Parent, name);
        } else {
            EXPECT_EQ(Kinds(list), std::vector<int>{E_INSTANCENAME});
        }
        EXPECT_EQ(list->redirect_chain(&list, true), nullptr);
        CIMclass::kill_element(&list);
    }
}

TEST(CimElement, DeletingASubtreeLinksItsPredecessorToWhatFollowed) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    CIMelement* instance = Find(root, E_INSTANCE);
    CIMelement* before = Find(root, E_KEYVALUE);
    CIMelement* after = instance->getLastElement()->m_Next;
    EXPECT_EQ(instance->deleteElement(true), before);
    EXPECT_EQ(before->m_Next, after);
    EXPECT_STREQ(Find(root, E_INSTANCE)->m_Next->m_Next->m_Value, "20");
}

TEST(CimElement, AnElementDeletedAloneHandsItsChildrenToItsParent) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    CIMelement* name = Find(root, E_INSTANCENAME);
    CIMelement* named = name->m_Parent;
    CIMelement* binding = name->m_Next;
    EXPECT_EQ(name->deleteElement(false), named);
    EXPECT_EQ(named->m_Next, binding);
    // No parent link points at the freed element.
    EXPECT_EQ(binding->m_Parent, named);
    EXPECT_EQ(Text(*named).find("<INSTANCENAME"), std::string::npos);
    EXPECT_NE(Text(*named).find("<KEYBINDING NAME=\"DeviceID\">\n<KEYVALUE>disk-0"),
              std::string::npos);
}

TEST(CimElement, ARootIsNeverDeleted) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    EXPECT_EQ(root.deleteElement(true), nullptr);
    EXPECT_TRUE(root.isKind(E_CIM));
    EXPECT_NE(root.m_Next, nullptr);
}

// ---- Copying
// -------------------------------------------------------------------------------------

TEST(CimElement, ACopyKeepsTheTreeOfNestedElementsOfOneKind) {
    // The outer array's second value follows the inner array: its parent is the outer array, not
    // the inner one, although both are VALUE.ARRAY elements without attributes.
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message("<VALUE.ARRAY><VALUE.ARRAY><VALUE>a</VALUE></VALUE.ARRAY>"
                                       "<VALUE>b</VALUE></VALUE.ARRAY>")),
              0);
    CIMelement copy(root);
    EXPECT_EQ(Text(copy), Text(root));
    CIMelement* outer = copy.m_Next;
    CIMelement* b = copy.findelement(E_VALUE, 1);
    EXPECT_EQ(b->m_Parent, outer);

    CIMelement assigned;
    assigned.ParseCIMXML(Message("<VALUE>old</VALUE>"));
    assigned = root;
    EXPECT_EQ(Text(assigned), Text(root));
    assigned = assigned;
    EXPECT_EQ(Text(assigned), Text(root));
}

TEST(CimElement, ACopyOfAMiddleElementCopiesTheRestOfTheChain) {
    CIMelement root;
    ASSERT_EQ(root.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    CIMelement copy;
    copy = *Find(root, E_INSTANCENAME, nullptr, 1);
    EXPECT_EQ(Kinds(&copy), (std::vector<int>{E_INSTANCENAME, E_KEYBINDING, E_KEYVALUE, E_INSTANCE,
                                              E_PROPERTY, E_VALUE}));
    EXPECT_EQ(copy.m_Parent, nullptr);
    // The instance's parent lies outside what was copied.
    EXPECT_EQ(copy.findelement(E_INSTANCE, 0)->m_Parent, nullptr);
    EXPECT_STREQ(copy.getValueOf(E_KEYBINDING, "DeviceID"), "disk-1");
}

// ---- Class records
// -------------------------------------------------------------------------------

TEST(CimClass, ClassNamesAreFoundByNamespaceAndName) {
    CIMclass head;
    EXPECT_EQ(head.makeNextClass("VX_Disk", "root/cimv2"), &head);
    CIMclass* interop = head.makeNextClass("CIM_IndicationFilter", "root/interop");
    CIMclass* nameless = head.makeNextClass("VX_Other", "root/other");
    nameless->setClassName(nullptr, "root/other");
    CIMclass* without = head.makeNextClass("VX_Other", nullptr);
    EXPECT_EQ(without->NameSpace(), nullptr);

    struct {
        const char* name;
        const char* nameSpace;
        CIMclass* found;
    } const cases[] = {
        {"VX_Disk", "root/cimv2", &head},
        {"vx_disk", "ROOT/CIMV2", &head},
        {"VX_Disk", "", &head},
        {"VX_Disk", nullptr, &head},
        {"VX_Disk", "root/interop", nullptr},
        {"CIM_IndicationFilter", "root/interop", interop},
        {nullptr, "root/other", nameless},
        {"", "root/other", nameless},
        {"VX_Other", "root/other", nullptr},
        {nullptr, "root/cimv2", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(head.findClassName(c.name, c.nameSpace), c.found)
            << (c.name ? c.name : "null") << " in " << (c.nameSpace ? c.nameSpace : "null");
    }
}

TEST(CimClass, ACopyOfAChainHasEachRecordWithItsOwnLists) {
    CIMclass head("VX_A", "root/cimv2");
    CIMclass* b = head.makeNextClass("VX_B", "root/cimv2");
    CIMclass* c = head.makeNextClass("VX_C", "root/interop");
    CIMelement answer;
    ASSERT_EQ(answer.ParseCIMXML(Message(NAMED_INSTANCES)), 0);
    Find(answer, E_INSTANCENAME)->redirect_chain(&head.m_InstanceNames, true);
    Find(answer, E_INSTANCE)->redirect_chain(&b->m_Properties, true);
    Find(answer, E_INSTANCENAME)->redirect_chain(&c->m_Methods, true);

    CIMclass copy(head);
    ASSERT_NE(copy.m_Next, nullptr);
    ASSERT_NE(copy.m_Next->m_Next, nullptr);
    EXPECT_EQ(copy.m_Next->m_Next->m_Next, nullptr);
    EXPECT_STREQ(copy.m_Next->m_Next->NameSpace(), "root/interop");
    EXPECT_STREQ(copy.m_InstanceNames->getValueOf(E_KEYBINDING, "DeviceID"), "disk-0");
    EXPECT_EQ(copy.m_Properties, nullptr);
    EXPECT_STREQ(copy.m_Next->m_Properties->getValueOf(E_PROPERTY, "Size"), "10");
    EXPECT_STREQ(copy.m_Next->m_Next->m_Methods->getValueOf(E_KEYBINDING, "DeviceID"), "disk-1");
    EXPECT_NE(copy.m_InstanceNames, head.m_InstanceNames);

    copy.clsClean();
    EXPECT_EQ(copy.ClassName(), nullptr);
    EXPECT_EQ(copy.m_Next, nullptr);
    EXPECT_EQ(copy.m_InstanceNames, nullptr);
}

} // namespace
