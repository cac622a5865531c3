// The controller's own events as plugin events: the event id and severity of the event's codes,
// and the placeholders taken from the event's message text.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <string>

namespace NAMESPACE_plgsmartarray {

// One event record of the controller library.
struct CControllerEvent {
    std::uint16_t eventClass = 0;
    std::uint16_t subclass = 0;
    std::uint16_t detail = 0;
    std::string message;
};

// The record at the start of a 512-byte event of the controller.
CControllerEvent ReadControllerEvent(const std::uint8_t* record);

// Fills the event's message id, severity and placeholders 2 to 6; false (nothing set) when the
// codes are not among the events the plugin passes on.
bool ConvertMicroEvtDetailToPIEvt(const CControllerEvent& record, PI::CEvent& event);

// The value after the n-th "keyword" in the text ("Port=1I" gives "1I", "model [X]" gives "X");
// empty when there is none. A keyword must follow white space; the empty keyword takes the
// leading word.
std::string FindStringValueAfter(const std::string& keyword, const std::string& text,
                                 int occurrence = 1);

} // namespace NAMESPACE_plgsmartarray
