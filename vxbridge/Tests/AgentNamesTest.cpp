// The agent name tables at their edges, and the element names made of them.
#include "AgentNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VXBRIDGE::AgentPropertyName;
using VXBRIDGE::AgentValueName;
using VXBRIDGE::ObjectElementName;

TEST(AgentNames, EachTableAtItsEdges) {
    const struct {
        std::string_view (*table)(std::int32_t);
        std::int32_t id;
        const char* name;
    } cases[] = {
        {ObjectElementName, 19000, "Multiplexer"},
        {ObjectElementName, 19033, "System"},
        {ObjectElementName, 19052, "Last"},
        {ObjectElementName, 18999, "UnkownObject"},
        {ObjectElementName, 19053, "UnkownObject"},
        {ObjectElementName, 0, "UnkownObject"},
        {AgentPropertyName, 30000, "MajorVersion"},
        {AgentPropertyName, 30266, "DriverName"},
        {AgentPropertyName, 30267, "DriverName"},
        {AgentPropertyName, 30268, "DriverVersion"},
        {AgentPropertyName, 30269, "DriverName"},
        {AgentPropertyName, 30527, "Socket"},
        {AgentPropertyName, 30528, "UndefinedProperty"},
        {AgentPropertyName, 30529, "InitializationMaxSpeed"},
        {AgentPropertyName, 30556, "DeviceType"},
        {AgentPropertyName, 30557, "UndefinedProperty"},
        {AgentPropertyName, 29999, "UndefinedProperty"},
        {AgentValueName, 40000, "Enabled"},
        {AgentValueName, 40303, " "},
        {AgentValueName, 40370, "Emergency Hot Spare"},
        {AgentValueName, 40371, "undefined"},
        {AgentValueName, 40664, "Auto Replace"},
        {AgentValueName, 39999, "undefined"},
        {AgentValueName, 40665, "undefined"},
        {AgentValueName, -40000, "undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.table(c.id), c.name) << c.id;
}

TEST(AgentNames, EveryPropertyNameIsAnElementName) {
    const struct {
        std::int32_t id;
        const char* element;
    } mended[] = {{30019, "DriverDate"}, {30030, "ReadThreshold"}, {30031, "WriteThreshold"},
                  {30071, "_5Volt"},     {30072, "_12Volt"},       {30304, "RAID-1EEvenDiskCount"},
                  {30007, "Name"}};
    for (const auto& c : mended)
        EXPECT_EQ(VXBRIDGE::ElementName(AgentPropertyName(c.id)), c.element) << c.id;
    for (std::int32_t id = 29999; id <= 30557; ++id) {
        const std::string element = VXBRIDGE::ElementName(AgentPropertyName(id));
        ASSERT_FALSE(element.empty()) << id;
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(element[0])) || element[0] == '_')
            << id << " " << element;
        EXPECT_EQ(element.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_-."),
                  std::string::npos)
            << id << " " << element;
    }
}

} // namespace
