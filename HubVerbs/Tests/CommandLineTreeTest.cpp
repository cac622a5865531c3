// The command line's tree of a read of the core: what it shows of each object, which objects it
// reads where the core published them, and when a tree made before still shows a read.
#include "HubVerbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using HUBVERBS::MakeCommandLineTree;
using HUBVERBS::ShowsTheRead;

PI::CProperty Name(const std::string& name) {
    PI::CProperty property(PI::PROP_NAME, false);
    property.SetValue(name);
    return property;
}

PI::CProperty Rate(int minimum, int maximum, int step) {
    PI::CProperty property(PI::PROP_REBUILD_RATE, true);
    property.SetValue(minimum, minimum, maximum, step);
    return property;
}

PI::CObject Make(std::uint64_t number, std::int32_t type, std::vector<PI::CProperty> properties,
                 std::vector<PI::COperation> operations = {}, std::uint32_t module = 320) {
    PI::CObject object(PI::MakeObjectID(module, number), type);
    object.SetProperties(std::move(properties));
    object.SetOperations(std::move(operations));
    return object;
}

PI::COperation Operation(std::int32_t id, bool intervalStartable) {
    return PI::COperation(id, 1, PI::ACCESS_WRITE, 1, 1, intervalStartable, PI::ALL_CLIENTS, 1, 1);
}

std::vector<std::int32_t> PropertyIds(const PI::CObject& object) {
    std::vector<std::int32_t> ids;
    for (const PI::CProperty& property : object.GetProperties())
        ids.push_back(property.GetID());
    return ids;
}

std::vector<std::int32_t> OperationIds(const PI::CObject& object) {
    std::vector<std::int32_t> ids;
    for (const PI::COperation& operation : object.GetOperations())
        ids.push_back(operation.GetID());
    return ids;
}

// A read as the core gives it: its own object and a linked adapter as copies, the rest as
// published.
MPX::CReadTree Read(const std::vector<PI::CObject>& published) {
    auto list = std::make_shared<MPX::CCurrentObjects::List>();
    for (const PI::CObject& object : published)
        list->push_back(std::make_shared<const PI::CObject>(object));
    MPX::CReadTree read;
    read.m_Flags = 4;
    read.m_Linked.push_back(Make(1, PI::OBJ_SYSTEM, {Name("host")}));
    for (const PI::CObject& object : published) {
        if (object.GetType() == PI::OBJ_SAS_ADAPTER)
            read.m_Linked.push_back(object);
    }
    MPX::IMPX_IMPL::InjectMPXOperations(read.m_Linked);
    read.m_Published = std::move(list);
    return read;
}

std::vector<PI::CObject> Published() {
    PI::CProperty guiOnly(PI::PROP_REBUILD_RATE, false);
    guiOnly.SetValue(std::string("for the GUI"));
    guiOnly.SetSupportedClients(PI::CLIENT_GUI);
    return {
        Make(2, PI::OBJ_SAS_ADAPTER, {Name("adapter")}),
        Make(10, PI::OBJ_PHYSICAL_DRIVE, {Name("plain"), Rate(0, 100, 1)},
             {Operation(PI::OP_LOCATE_DEVICE, false)}),
        Make(11, PI::OBJ_PHYSICAL_DRIVE, {Name("other clients"), guiOnly}),
        Make(12, PI::OBJ_PHYSICAL_DRIVE, {Name("no range"), Rate(5, 5, 1)}),
        Make(13, PI::OBJ_PHYSICAL_DRIVE, {Name("no step"), Rate(0, 100, 0)}),
        Make(20, PI::OBJ_LOGICAL_DRIVE, {Name("scheduled")}, {Operation(PI::OP_START_CHECK, true)}),
        // The next plugin's objects follow, of a lower module number.
        Make(30, PI::OBJ_PHYSICAL_DRIVE, {Name("next plugin")}, {}, 60),
    };
}

TEST(CommandLineTree, ShowsEachObjectAsTheCommandLineDoesAndCopiesOnlyWhatItShowsOtherwise) {
    const MPX::CReadTree read = Read(Published());
    const std::vector<const PI::CObject*> published = [&] {
        std::vector<const PI::CObject*> objects;
        for (const MPX::CCurrentObjects::Entry& entry : *read.m_Published)
            objects.push_back(entry.get());
        return objects;
    }();
    const HUBVERBS::CommandLineTree tree = MakeCommandLineTree(read, PI::ERR_SUCCESS);
    ASSERT_EQ(tree->m_Objects.size(), 8u);
    EXPECT_TRUE(std::is_sorted(
        tree->m_Objects.begin(), tree->m_Objects.end(),
        [](const PI::CObject* a, const PI::CObject* b) { return a->GetID() < b->GetID(); }));
    const auto shown = [&](std::uint64_t number) -> const PI::CObject& {
        const auto found =
            std::find_if(tree->m_Objects.begin(), tree->m_Objects.end(), [&](const PI::CObject* o) {
                return o->GetID() == PI::MakeObjectID(number == 30 ? 60 : 320, number);
            });
        EXPECT_NE(found, tree->m_Objects.end()) << number;
        return **found;
    };
    const auto isPublished = [&](const PI::CObject& object) {
        return std::find(published.begin(), published.end(), &object) != published.end();
    };

    const struct {
        std::uint64_t number;
        bool readWherePublished;
        std::vector<std::int32_t> properties;
        std::vector<std::int32_t> operations;
        bool rateSettable;
    } cases[] = {
        // The linked copy stands in for the published adapter, with the core's operations.
        {2,
         false,
         {PI::PROP_NAME},
         {PI::OP_WRITE_CONFIGURATION_TO_STRING, PI::OP_RESTORE_CONFIGURATION_FROM_STRING},
         false},
        {10, true, {PI::PROP_NAME, PI::PROP_REBUILD_RATE}, {PI::OP_LOCATE_DEVICE}, true},
        {11, false, {PI::PROP_NAME}, {}, false},
        {12, false, {PI::PROP_NAME, PI::PROP_REBUILD_RATE}, {}, false},
        {13, false, {PI::PROP_NAME, PI::PROP_REBUILD_RATE}, {}, false},
        // The task operations the core adds; the one for the GUI alone is not shown.
        {20,
         false,
         {PI::PROP_NAME},
         {PI::OP_START_CHECK, PI::OP_CREATE_TASK, PI::OP_MODIFY_TASK},
         false},
        {30, true, {PI::PROP_NAME}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const PI::CObject& object = shown(c.number);
        EXPECT_EQ(isPublished(object), c.readWherePublished);
        EXPECT_EQ(PropertyIds(object), c.properties);
        EXPECT_EQ(OperationIds(object), c.operations);
        const PI::CProperty* rate = object.FindProperty(PI::PROP_REBUILD_RATE);
        EXPECT_EQ(rate != nullptr && rate->GetIsSettable(), c.rateSettable);
    }
    EXPECT_EQ(shown(1).GetType(), PI::OBJ_SYSTEM);
}

TEST(CommandLineTree, AMadeTreeShowsAReadOfTheSamePublishedObjectsOnly) {
    const MPX::CReadTree first = Read(Published());
    const HUBVERBS::CommandLineTree tree = MakeCommandLineTree(first, PI::ERR_SUCCESS);
    EXPECT_TRUE(ShowsTheRead(*tree, first, PI::ERR_SUCCESS));
    EXPECT_FALSE(ShowsTheRead(*tree, first, PI::ERR_INITIALIZATION_IN_PROGRESS));

    // The core's next pass publishes a new list of the same objects.
    MPX::CReadTree republished = first;
    republished.m_Published = std::make_shared<MPX::CCurrentObjects::List>(*first.m_Published);
    EXPECT_TRUE(ShowsTheRead(*tree, republished, PI::ERR_SUCCESS));

    // One object published anew, or a core's object read otherwise: a new tree.
    MPX::CReadTree changed = first;
    auto list = std::make_shared<MPX::CCurrentObjects::List>(*first.m_Published);
    PI::CObject drive = *(*list)[1];
    drive.IncrementChangeCount();
    (*list)[1] = std::make_shared<const PI::CObject>(drive);
    changed.m_Published = list;
    EXPECT_FALSE(ShowsTheRead(*tree, changed, PI::ERR_SUCCESS));
    MPX::CReadTree core = first;
    core.m_Linked.front().IncrementChangeCount();
    EXPECT_FALSE(ShowsTheRead(*tree, core, PI::ERR_SUCCESS));
}

} // namespace
