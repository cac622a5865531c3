// The translation of the controllers' event records: the fixed map from (class, code) to event
// number (plgchipraidEventTable.inc), the placeholders each kind of record fills, and the
// severity of its level.
#include "plgchipraidEvents.h"

#include "plgchipraidAdapter.h"
#include "plgchipraidModule.h"

#include "Linux/MvApi_Linux.h"
#include "TlxModule.h"
#include "TlxTrace.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace NAMESPACE_plgchipraid {

namespace {

using namespace MvApi;

enum EventClass : std::int32_t {
    CLASS_ADAPTER = 0,
    CLASS_LOGICAL_DRIVE = 1,
    CLASS_PHYSICAL_DRIVE = 2,
    CLASS_MISCELLANEOUS = 12,
};

// Built once, when the library is loaded, and only read afterwards.
const std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> EVENT_MAP = [] {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> map;
#define MV_EVENT_RANGE(eventClass, first, last, number)                                            \
    for (std::int32_t code = first; code <= last; ++code) {                                        \
        map.emplace(std::pair{eventClass, code}, number + (code - first));                         \
    }
#include "plgchipraidEventTable.inc"
#undef MV_EVENT_RANGE
    return map;
}();

std::string Decimal(std::uint32_t value) {
    return std::to_string(value);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

bool OneOf(std::int32_t code, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t candidate : codes) {
        if (code == candidate) {
            return true;
        }
    }
    return false;
}

// Placeholders 2 to 6 of a record.
void FillPlaceholders(std::int32_t eventClass, std::int32_t code, std::uint32_t device,
                      const std::uint32_t (&p)[EVENT_PARAMETER_COUNT], PI::CEvent& event) {
    const auto set = [&](std::initializer_list<std::string> values) {
        int n = 2;
        for (const std::string& value : values) {
            event.SetPlaceHolder(n++, value);
        }
    };
    const std::string id = Decimal(device);
    switch (eventClass) {
    case CLASS_ADAPTER:
        if (code == 0xFFFF) {
            set({id, Decimal(p[0])});
        } else {
            set({id});
        }
        break;
    case CLASS_LOGICAL_DRIVE:
        if (OneOf(code, {36, 46, 56, 66, 76})) {
            set({id, Decimal(p[0])});
        } else if (code == 100) {
            set({id, Decimal(p[0]), Decimal(p[1])});
        } else if (OneOf(code, {106, 107})) {
            set({id, Hex8(p[0]), Hex8(p[1]), Decimal(p[2])});
        } else {
            set({id});
        }
        break;
    case CLASS_PHYSICAL_DRIVE:
        if (code == 23) {
            set({id, Decimal(p[0])});
        } else if (code == 36) {
            set({id, Hex(p[0]), Hex(p[1]), Hex(p[2]), Hex(p[3])});
        } else if (OneOf(code, {37, 38, 60, 61, 64, 66})) {
            set({id, Hex8(p[0]), Hex8(p[1]), Decimal(p[2]), Hex8(p[3])});
        } else if (OneOf(code, {62, 63, 65})) {
            set({id, Hex8(p[0]), Hex8(p[1]), Decimal(p[2]), Decimal(p[3])});
        } else {
            set({id});
        }
        break;
    case CLASS_MISCELLANEOUS:
        if (OneOf(code, {1, 2})) {
            set({Decimal(p[0])});
        } else if (OneOf(code, {5, 6})) {
            set({Hex(p[0]), Hex(p[1]), Decimal(p[2])});
        } else if (code == 8) {
            set({Decimal(p[0]), Decimal(p[1])});
        } else if (OneOf(code, {10, 11, 15, 16, 17, 18, 20})) {
            set({id});
        } else if (code == 12) {
            set({id, Decimal(p[0])});
        } else if (OneOf(code, {13, 14})) {
            set({Decimal(p[0]), Decimal(p[1]), Decimal(p[2])});
        }
        break;
    default:
        break;
    }
}

std::int32_t Severity(std::uint8_t level) {
    switch (level) {
    case 2:
        return PI::SEVERITY_INFORMATION;
    case 3:
    case 4:
        return PI::SEVERITY_WARNING;
    case 5:
    case 6:
    case 7:
        return PI::SEVERITY_ERROR;
    default:
        return PI::SEVERITY_DEBUG;
    }
}

} // namespace

std::int32_t MarvellEventNumber(std::int32_t eventClass, std::int32_t code) {
    const auto found = EVENT_MAP.find({eventClass, code});
    return found == EVENT_MAP.end() ? 0 : found->second;
}

bool getPIEvent(const CMarvellAdapter& adapter, const std::uint8_t* record, PI::CEvent& event) {
    const std::int32_t eventClass = Get16(record, EVENT_CLASS);
    const std::int32_t code = Get16(record, EVENT_CODE);
    const std::int32_t number = MarvellEventNumber(eventClass, code);
    if (number == 0) {
        TLX_TRACE(TRC_INFO, "Unhandled MV API event (class=%d, code=%d)", eventClass, code);
        return false;
    }
    event.SetID(adapter.GetID());
    event.SetSource(adapter.m_Name);
    event.SetTimeStamp(TLX::Misc::now());
    event.SetPlaceHolder1(adapter.m_Name);
    std::uint32_t parameters[EVENT_PARAMETER_COUNT];
    for (std::size_t i = 0; i < EVENT_PARAMETER_COUNT; ++i) {
        parameters[i] = Get32(record, EVENT_PARAMETERS + 4 * i);
    }
    FillPlaceholders(eventClass, code, Get16(record, EVENT_DEVICE), parameters, event);
    event.SetMessage(number);
    event.SetSeverity(Severity(Get8(record, EVENT_SEVERITY)));
    event.SetSequenceNumber(Get32(record, EVENT_SEQUENCE));
    return true;
}

} // namespace NAMESPACE_plgchipraid
