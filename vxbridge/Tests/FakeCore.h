// A core of the tests' own behind the client interface, for the bridge object: it hands out the
// topology, the RAID levels per adapter and the queued events the test gives it, answers with the
// results the test sets, and counts the interfaces it handed out and got back. The adapter rows
// of the object database are a map of the test's. Objects are made with the small builders below.
#pragma once

#include "Hublink.h"

#include "MPX.h"
#include "PiObjects.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace BridgeTests {

class FakeCore : public MPX::IMPX {
public:
    PI::_ERROR_CODE Initialize(const MPX::ClientInfo& client) override {
        m_Client = client;
        return m_InitializeResult;
    }
    TLX::Threading::CEvent GetWakeupEvent() override { return m_Wakeup; }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t flags) override {
        ++m_TopologyReads;
        m_TopologyFlags = flags;
        objects = m_Objects;
        if (!m_TopologyResults.empty()) {
            const PI::_ERROR_CODE result = m_TopologyResults.front();
            m_TopologyResults.erase(m_TopologyResults.begin());
            return result;
        }
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override {
        m_Executed.emplace_back(objectId, operation.GetID());
        if (m_ExecuteResult != PI::ERR_SUCCESS)
            return m_ExecuteResult;
        if (operation.GetID() == PI::OP_GET_EVENTS) {
            operation.GetEvents() = m_Events;
            m_Events.clear();
        }
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE GetRaidLevelInformation(MPX::CREATE_INFORMATION& request, bool) override {
        const auto found = m_Levels.find(request.adapterId);
        if (found != m_Levels.end())
            request.levels = found->second;
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE CheckDriveCounts(MPX::CREATE_INFORMATION&) override { return PI::ERR_SUCCESS; }

    PI::_ERROR_CODE GetProperty(std::uint64_t, PI::CProperty&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE SetProperty(std::uint64_t, PI::CProperty&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE CheckOperation(std::uint64_t, PI::COperation&) override {
        return PI::ERR_GENERAL;
    }
    TLX::Threading::CWaitHandle GetHandle() override {
        return static_cast<TLX::Threading::CWaitHandle>(m_Wakeup);
    }
    PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>&, std::uint64_t,
                                 std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>&, std::uint64_t,
                                          std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE AdaptContainerProperties(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    void TraceSegments(const std::vector<PI::CDrive>&, const std::string&) override {}
    PI::_ERROR_CODE AdaptContainer(MPX::CREATE_INFORMATION&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE UpdateCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckDriveSegment(MPX::CREATE_INFORMATION&, std::int64_t,
                                      std::int64_t) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE checkCreateAllowed(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE allowedSegmentsForRaidLevel(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckSelectedDrives(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE PrepareLogicalDriveInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive&) override { return PI::ERR_GENERAL; }
    std::uint64_t GetFreeDrivesOfType(MPX::CREATE_INFORMATION&, const std::vector<PI::CDrive>&,
                                      std::uint64_t) override {
        return 0;
    }
    PI::_ERROR_CODE GetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE SetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE ChangeTask(std::uint64_t, const MPX::TaskChange&, PI::CTask&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE DeleteTask(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE GetPartitionInformation(const std::string&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetPartitionInformation(const TLX::Strings::CStringRef&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetGUIDIndexInformation(std::vector<PI::CObject>&, std::uint64_t,
                                            PI::_OPERATION_ID,
                                            std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }

    // What the core hands out.
    std::vector<PI::CObject> m_Objects;
    std::map<std::uint64_t, std::vector<PI::CLevel>> m_Levels;
    std::vector<PI::CEvent> m_Events;
    // The results of the next topology reads (then success), and of the other calls.
    std::vector<PI::_ERROR_CODE> m_TopologyResults;
    PI::_ERROR_CODE m_InitializeResult = PI::ERR_SUCCESS;
    PI::_ERROR_CODE m_ExecuteResult = PI::ERR_SUCCESS;

    // What the bridge did.
    MPX::ClientInfo m_Client;
    int m_TopologyReads = 0;
    std::uint32_t m_TopologyFlags = 0;
    std::vector<std::pair<std::uint64_t, std::int32_t>> m_Executed;

private:
    TLX::Threading::CEvent m_Wakeup;
};

// The one fake of a test, the core's answer to createMPX and the counts of the interfaces.
struct FakeAccess {
    static FakeCore* Core;
    static PI::_ERROR_CODE CreateResult;
    static int Created;
    static int Released;
    static std::map<std::string, std::int32_t> Rows;
    static bool DatabaseFails;

    static void Reset(FakeCore* core) {
        Core = core;
        CreateResult = PI::ERR_SUCCESS;
        Created = Released = 0;
        Rows.clear();
        DatabaseFails = false;
    }
    static VXBRIDGE::CoreAccess Access() {
        return VXBRIDGE::CoreAccess{[](MPX::IMPX** instance, bool) {
                                        *instance =
                                            CreateResult == PI::ERR_SUCCESS ? Core : nullptr;
                                        Created += CreateResult == PI::ERR_SUCCESS ? 1 : 0;
                                        return CreateResult;
                                    },
                                    [](MPX::IMPX** instance) {
                                        ++Released;
                                        *instance = nullptr;
                                    },
                                    [](const std::string& uniqueId, std::int32_t& number) {
                                        if (DatabaseFails)
                                            return VXBRIDGE::RowLookup::DATABASE_ERROR;
                                        const auto found = Rows.find(uniqueId);
                                        if (found == Rows.end())
                                            return VXBRIDGE::RowLookup::NONE;
                                        number = found->second;
                                        return VXBRIDGE::RowLookup::FOUND;
                                    }};
    }
};

// ---- builders -----------------------------------------------------------------------------------

inline PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

inline PI::CProperty Number(std::int32_t id, std::uint64_t value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

inline PI::CProperty Choice(std::int32_t id, int value, std::vector<int> choices = {}) {
    PI::CProperty property(id, false);
    if (choices.empty())
        choices = {value};
    property.SetValue(value, choices);
    return property;
}

inline PI::CProperty Choices(std::int32_t id, const std::vector<int>& values) {
    PI::CProperty property(id, false);
    property.SetValue(values, values);
    return property;
}

// An object with its properties and children.
inline PI::CObject Object(std::uint64_t id, std::int32_t type,
                          std::vector<PI::CProperty> properties = {},
                          std::vector<std::uint64_t> children = {}) {
    PI::CObject object(id, type);
    object.SetProperties(properties);
    object.SetChildren(children);
    return object;
}

inline PI::CProperty Configuration(const PI::CLogicalDrive& layout) {
    TLX::XML::xml_document document;
    layout.WriteXML(document);
    PI::CProperty property(PI::PROP_CONFIGURATION, false);
    property.SetValue(document);
    return property;
}

inline PI::CProperty Configuration(const PI::CArray& layout) {
    TLX::XML::xml_document document;
    layout.WriteXML(document);
    PI::CProperty property(PI::PROP_CONFIGURATION, false);
    property.SetValue(document);
    return property;
}

// One container of the drives, as a layout of a logical drive or an array.
template <class Layout>
Layout LayoutOf(const std::vector<std::uint64_t>& drives) {
    PI::CContainer container;
    for (std::uint64_t drive : drives)
        container.AddDrive(PI::CDrive(drive));
    Layout layout;
    layout.SetContainers({container});
    return layout;
}

} // namespace BridgeTests
