// Confirmation texts and the typed acceptance.
#include "RuiConfirmation.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

PI::CObject Named(const char* name) {
    PI::CObject object(3, 19017);
    if (name) {
        PI::CProperty property(PI::PROP_NAME, false);
        property.SetValue(name);
        object.GetProperties().push_back(property);
    }
    return object;
}

TEST(Confirmation, TheObjectsNameStandsForTheArgument) {
    EXPECT_EQ(OperationConfirmationText("Delete %1?", Named("Data"), false, 22001, "/opt/x/vx"),
              "Delete Data?");
    EXPECT_EQ(OperationConfirmationText("Delete %1?", Named(nullptr), false, 22001, "/opt/x/vx"),
              "Delete %1?");
    EXPECT_EQ(OperationConfirmationText("Delete it?", Named("Data"), false, 22001, "/opt/x/vx"),
              "Delete it?");
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue("Array 2");
    EXPECT_EQ(PropertyConfirmationText("Rename %1?", &name), "Rename Array 2?");
    EXPECT_EQ(PropertyConfirmationText("Rename %1?", nullptr), "Rename %1?");
}

TEST(Confirmation, WritingTheConfigurationNamesThePublishedFilesFolder) {
    EXPECT_EQ(PublishedFilesFolder("/opt/vx/vxservice"), "/opt/vx/web/public/");
    EXPECT_EQ(OperationConfirmationText("Write into %1 ?", Named("Data"), true,
                                        CONFIRM_WRITE_CONFIGURATION, "/opt/vx/vxservice"),
              "Write into /opt/vx/web/public/ ?");
    // Only the file-name form names the folder.
    EXPECT_EQ(OperationConfirmationText("Write into %1 ?", Named("Data"), false,
                                        CONFIRM_WRITE_CONFIGURATION, "/opt/vx/vxservice"),
              "Write into Data ?");
}

TEST(Confirmation, OnlyTheExactWordAccepts) {
    EXPECT_TRUE(IsTypedAcceptance("yes"));
    EXPECT_FALSE(IsTypedAcceptance("Yes"));
    EXPECT_FALSE(IsTypedAcceptance("yes "));
    EXPECT_FALSE(IsTypedAcceptance(""));
}

} // namespace
