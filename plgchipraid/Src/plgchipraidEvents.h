// The controllers' own event records turned into events of the system's numbering.
#pragma once

#include "PluginInterface.h"

#include <cstdint>

namespace NAMESPACE_plgchipraid {

class CMarvellAdapter;

// The event number of a record's class and code; 0 for a pair the plugin does not report.
std::int32_t MarvellEventNumber(std::int32_t eventClass, std::int32_t code);

// Fills a fresh event from one event record (MvApi::EVENT_RECORD_SIZE bytes) of the adapter's
// log: about and from the adapter, stamped now, numbered, with its placeholders and severity.
// false, and the event to be dropped, for a record the plugin does not report.
bool getPIEvent(const CMarvellAdapter& adapter, const std::uint8_t* record, PI::CEvent& event);

} // namespace NAMESPACE_plgchipraid
