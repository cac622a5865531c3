// Queries over the objects of the topology that the create, delete and migrate verbs share.
#include "HubVerbs.h"

#include <algorithm>

namespace HUBVERBS {

bool HasPossibleValue(const PI::CProperty& property, std::int32_t value) {
    if (property.GetType() == 3) {
        int current = 0;
        std::vector<int> choices;
        return property.GetValue(current, choices) == PI::ERR_SUCCESS && current == value;
    }
    if (property.GetType() == 8) {
        std::vector<int> values, choices;
        return property.GetValue(values, choices) == PI::ERR_SUCCESS &&
               std::find(values.begin(), values.end(), value) != values.end();
    }
    return false;
}

bool AdapterBusy(const PI::CObject& adapter) {
    static constexpr int BUSY[] = {PI::VAL_REBUILDING, PI::VAL_CHECKING, PI::VAL_INITIALIZING,
                                   PI::VAL_MIGRATING};
    const PI::CProperty* activity = adapter.FindProperty(PI::PROP_ACTIVITY);
    return activity != nullptr && std::any_of(std::begin(BUSY), std::end(BUSY), [&](int value) {
               return HasPossibleValue(*activity, value);
           });
}

unsigned GetValueProperty(const PI::CObject& object, std::int32_t id, std::uint64_t& value) {
    const PI::CProperty* property = object.FindProperty(id);
    if (property == nullptr)
        return 0;
    std::uint64_t number = 0;
    switch (property->GetType()) {
    case 3: {
        int current = 0;
        std::vector<int> choices;
        if (property->GetValue(current, choices) != PI::ERR_SUCCESS)
            return 0;
        number = static_cast<std::uint64_t>(static_cast<std::int64_t>(current));
        break;
    }
    case 7: {
        int current = 0, minimum = 0, maximum = 0, step = 0;
        if (property->GetValue(current, minimum, maximum, step) != PI::ERR_SUCCESS)
            return 0;
        number = static_cast<std::uint64_t>(static_cast<std::int64_t>(current));
        break;
    }
    case 4: {
        bool flag = false;
        if (property->GetValue(flag) != PI::ERR_SUCCESS)
            return 0;
        number = flag ? 1 : 0;
        break;
    }
    case 5:
        if (property->GetValue(number) != PI::ERR_SUCCESS)
            return 0;
        break;
    case 6: {
        std::int64_t signedNumber = 0;
        if (property->GetValue(signedNumber) != PI::ERR_SUCCESS)
            return 0;
        number = static_cast<std::uint64_t>(signedNumber);
        break;
    }
    default:
        return 0;
    }
    switch (property->GetUnits()) {
    case PI::NO_UNITS:
        break;
    case PI::UNITS_MEGABYTE:
        number <<= 20;
        break;
    case PI::UNITS_KILOBYTE:
        number <<= 10;
        break;
    case PI::UNITS_GIGABYTE:
        number <<= 30;
        break;
    default:
        // Sizes without a unit of their own are counted in blocks of 512 bytes.
        number <<= 9;
        break;
    }
    value = number;
    return 1;
}

bool ReadConfiguration(const PI::CObject& logicalDrive, PI::CLogicalDrive& configuration) {
    const PI::CProperty* property = logicalDrive.FindProperty(PI::PROP_CONFIGURATION);
    TLX::XML::xml_document document;
    if (property == nullptr || property->GetValue(document) != PI::ERR_SUCCESS)
        return false;
    return configuration.ReadXML(document) == PI::ERR_SUCCESS;
}

PI::CObject* CScb::AdapterOf(const PI::CObject& logicalDrive) {
    PI::CObject* parent = logicalDrive.GetParents().empty()
                              ? nullptr
                              : FindObjectID(logicalDrive.GetParents().front());
    // Plugins hang a logical drive below its array, the array below the adapter.
    if (parent != nullptr && parent->GetType() == PI::OBJ_ARRAY && !parent->GetParents().empty())
        parent = FindObjectID(parent->GetParents().front());
    return parent;
}

bool CScb::GetArrayFullState(const PI::CObject& logicalDrive) {
    PI::CLogicalDrive configuration;
    if (!ReadConfiguration(logicalDrive, configuration))
        return false;
    for (const PI::CContainer& container : configuration.GetContainers()) {
        for (const PI::CDrive& drive : container.GetDrives()) {
            const PI::CObject* object = FindObjectID(drive.GetID());
            std::uint64_t configurable = 0;
            if (object != nullptr &&
                GetValueProperty(*object, PI::PROP_CONFIGURABLE_SIZE, configurable) == 1 &&
                drive.GetUsedSize() * 512 >= configurable)
                return true;
        }
    }
    return false;
}

} // namespace HUBVERBS
