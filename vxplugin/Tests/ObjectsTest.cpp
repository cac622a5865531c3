// The value classes are copied across every interface: copies are equal and independent, and the
// few computed members (global adapter numbers, placeholders, property look-ups) hold their rules.
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

PI::CObject SampleObject() {
    PI::CObject object(0x0131000000000002ULL, PI::OBJ_PHYSICAL_DRIVE);
    object.SetParents({0x0131000000000001ULL});
    object.SetChangeCount(4);
    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue("disk 0");
    PI::CProperty second(PI::PROP_NAME, true);
    second.SetValue("second");
    object.SetProperties({name, second});
    PI::COperation locate(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
    object.SetOperations({locate});
    return object;
}

TEST(Objects, CopiesAreEqualAndIndependent) {
    const PI::CObject original = SampleObject();
    PI::CObject copy = original;
    EXPECT_EQ(copy, original);
    copy.IncrementChangeCount();
    EXPECT_FALSE(copy == original);
    copy = original;
    copy.GetOperations()[0].GetEvents().push_back(PI::CEvent());
    EXPECT_FALSE(copy == original);
    EXPECT_TRUE(original.GetOperations()[0].GetEvents().empty());
}

// A client's copy of the tree is sorted and filtered in place, and lists grow: a move that copied
// would copy every value of every object each time one changes place.
TEST(Objects, MovesTakeTheListsWithoutCopyingThem) {
    static_assert(std::is_nothrow_move_constructible_v<PI::CObject> &&
                  std::is_nothrow_move_assignable_v<PI::CObject> &&
                  std::is_nothrow_move_constructible_v<PI::COperation> &&
                  std::is_nothrow_move_assignable_v<PI::COperation> &&
                  std::is_nothrow_move_constructible_v<PI::CProperty> &&
                  std::is_nothrow_move_assignable_v<PI::CProperty>);
    PI::CObject original = SampleObject();
    original.GetOperations()[0].GetProperties() = original.GetProperties();
    const PI::CObject expected = original;
    const PI::CProperty* properties = original.GetProperties().data();
    const PI::COperation* operations = original.GetOperations().data();
    PI::CObject moved(std::move(original));
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(moved.GetProperties().data(), properties);
    PI::CObject assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned, expected);
    EXPECT_EQ(assigned.GetProperties().data(), properties);
    EXPECT_EQ(assigned.GetOperations().data(), operations);

    const PI::CProperty* parameters = assigned.GetOperations()[0].GetProperties().data();
    PI::COperation operation(std::move(assigned.GetOperations()[0]));
    EXPECT_EQ(operation, expected.GetOperations()[0]);
    EXPECT_EQ(operation.GetProperties().data(), parameters);
}

// Thousands of drives offer the same operations and every read of the topology copies each object:
// shared operations go with a copy by pointer, and a change through one object is that object's
// alone, whichever way the others got the list.
TEST(Objects, SharedOperationsGoWithEveryCopyAndAChangeStaysInTheObjectChanged) {
    PI::CObject original = SampleObject();
    original.ShareOperations();
    const PI::COperation* shared = std::as_const(original).GetOperations().data();
    const PI::CObject expected = SampleObject();
    EXPECT_EQ(original, expected);

    PI::CObject copied(original);
    PI::CObject assigned;
    assigned = original;
    PI::CObject taken;
    taken.SetOperationsOf(original);
    PI::CObject given;
    given.ShareOperations(std::make_shared<const std::vector<PI::COperation>>(
        std::as_const(original).GetOperations()));
    PI::CObject sharedAgain;
    sharedAgain.ShareOperations(std::make_shared<const std::vector<PI::COperation>>());
    sharedAgain.SetOperationsOf(given);
    for (const PI::CObject* object : {&copied, &assigned, &taken}) {
        EXPECT_TRUE(object->SharesOperationsWith(original));
        EXPECT_EQ(object->GetOperations().data(), shared);
        EXPECT_EQ(object->GetOperations(), expected.GetOperations());
    }
    EXPECT_TRUE(sharedAgain.SharesOperationsWith(given));
    EXPECT_FALSE(given.SharesOperationsWith(original));
    EXPECT_EQ(given.GetOperations(), expected.GetOperations());

    // Each way of changing the operations of one object.
    const std::vector<std::pair<const char*, void (*)(PI::CObject&)>> changes = {
        {"an operation changed",
         [](PI::CObject& o) {
             o.GetOperations()[0].SetConfirmationType(PI::CONFIRMATION_NONE + 1);
         }},
        {"an operation added", [](PI::CObject& o) { o.GetOperations().emplace_back(); }},
        {"the list set", [](PI::CObject& o) { o.SetOperations({}); }},
        {"another list shared",
         [](PI::CObject& o) {
             o.ShareOperations(std::make_shared<const std::vector<PI::COperation>>());
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        PI::CObject changed(original);
        PI::CObject other(original);
        change(changed);
        EXPECT_FALSE(changed == expected);
        EXPECT_FALSE(changed.SharesOperationsWith(other));
        for (const PI::CObject* object : {&original, &other, &copied}) {
            EXPECT_EQ(*object, expected);
            EXPECT_EQ(object->GetOperations().data(), shared);
        }
    }

    // An object given up hands its list over and keeps none.
    PI::CObject moved(original);
    PI::CObject receiver;
    receiver.SetOperationsOf(std::move(moved));
    EXPECT_TRUE(receiver.SharesOperationsWith(original));
    EXPECT_TRUE(std::as_const(moved).GetOperations().empty());
}

// The properties are shared in the same way; a look-up that may change a property (the mutable
// FindProperty) gives one of the object's own.
TEST(Objects, SharedPropertiesGoWithEveryCopyAndAChangeStaysInTheObjectChanged) {
    PI::CObject original = SampleObject();
    original.ShareProperties();
    const PI::CObject expected = SampleObject();
    EXPECT_EQ(original, expected);
    const PI::CProperty* shared = std::as_const(original).GetProperties().data();
    PI::CObject copied(original);
    PI::CObject taken;
    taken.SetPropertiesOf(original);
    for (const PI::CObject* object : {&copied, &taken}) {
        EXPECT_TRUE(object->SharesPropertiesWith(original));
        EXPECT_EQ(object->GetProperties().data(), shared);
        EXPECT_NE(object->FindProperty(PI::PROP_NAME), nullptr);
        EXPECT_TRUE(object->SharesPropertiesWith(original));
    }
    const std::vector<std::pair<const char*, void (*)(PI::CObject&)>> changes = {
        {"a property found and changed",
         [](PI::CObject& o) { o.FindProperty(PI::PROP_NAME)->SetValue("another"); }},
        {"a property added", [](PI::CObject& o) { o.GetProperties().emplace_back(); }},
        {"the list set", [](PI::CObject& o) { o.SetProperties({}); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        PI::CObject changed(original);
        change(changed);
        EXPECT_FALSE(changed == expected);
        EXPECT_FALSE(changed.SharesPropertiesWith(original));
        for (const PI::CObject* object : {&original, &copied, &taken}) {
            EXPECT_EQ(object->GetProperties(), expected.GetProperties());
            EXPECT_EQ(object->GetProperties().data(), shared);
        }
    }
    PI::CObject moved(original);
    PI::CObject receiver;
    receiver.SetPropertiesOf(std::move(moved));
    EXPECT_TRUE(receiver.SharesPropertiesWith(original));
    EXPECT_TRUE(std::as_const(moved).GetProperties().empty());
}

TEST(Objects, FindPropertyGivesTheFirstWithTheId) {
    const PI::CObject object = SampleObject();
    std::string name;
    ASSERT_NE(object.FindProperty(PI::PROP_NAME), nullptr);
    object.FindProperty(PI::PROP_NAME)->GetValue(name);
    EXPECT_EQ(name, "disk 0");
    EXPECT_EQ(object.FindProperty(PI::PROP_STATUS), nullptr);
}

TEST(Objects, OperationTakesItsDescriptiveFieldsInOrder) {
    const PI::COperation events(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
    EXPECT_EQ(events.GetID(), PI::OP_GET_EVENTS);
    EXPECT_EQ(events.GetParameterType(), 6);
    EXPECT_EQ(events.GetAccessType(), PI::ACCESS_READ);
    EXPECT_FALSE(events.GetIntervalStartable());
    EXPECT_EQ(events.GetSupportedClients(), 0u);
    EXPECT_EQ(events.GetConfirmationType(), PI::CONFIRMATION_NONE);
    EXPECT_EQ(events.GetConfirmationID(), 1);
}

TEST(Objects, EventPlaceholdersOutsideOneToSixAreIgnored) {
    PI::CEvent event;
    event.SetPlaceHolder1("a");
    event.SetPlaceHolder6("f");
    event.SetPlaceHolder(7, "x");
    event.SetPlaceHolder(0, "x");
    EXPECT_EQ(event.GetPlaceHolder1(), "a");
    EXPECT_EQ(event.GetPlaceHolder6(), "f");
    EXPECT_EQ(event.GetPlaceHolder(7), "");
    EXPECT_EQ(event.GetPlaceHolder(0), "");
}

TEST(Objects, GlobalAdapterNumbersDifferByLocationAndStayTheSame) {
    const struct {
        int segment, bus, device, function, unique;
        std::int32_t number;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0x3B, 0, 0, 0, 0x3B0000},
        {0, 0x3B, 0x1F, 7, 0, 0x3BFF00},
        {1, 0, 0, 0, 3, 0x1000003},
        {0x7F, 0xFF, 0x1F, 7, 0xFF, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        PI::CGlobalAdapterID id("localhost");
        EXPECT_EQ(id.GetGlobalAdapterNumber(), -1);
        id.SetSegment(c.segment);
        id.SetBus(c.bus);
        id.SetDevice(c.device);
        id.SetFunction(c.function);
        id.SetAdapterUniqueID(c.unique);
        id.GenerateUniqueAdapterNumber();
        EXPECT_EQ(id.GetGlobalAdapterNumber(), c.number);
    }
}

TEST(Objects, AdapterIdStartsWithoutNumberOnLocalhost) {
    const PI::CAdapterID id(0, 0x3B, 0, 0);
    EXPECT_EQ(id.GetAdapterNumber(), -1);
    EXPECT_EQ(id.GetHostName(), "localhost");
}

} // namespace
