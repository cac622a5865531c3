// A text made into the client's string or label in one step, as most of the session's windows
// need them.
#pragma once

#include "SjtHandles.h"

#include <string>

namespace RUI {

inline SJT::PString Text(const std::string& text) {
    SJT::PString string;
    string.Create(text);
    return string;
}

inline SJT::PJLabel Label(const std::string& text) {
    SJT::PJLabel label;
    label.Create(text);
    return label;
}

} // namespace RUI
