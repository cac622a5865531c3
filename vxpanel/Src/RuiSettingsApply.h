// The apply step of the settings dialog without its window: the rows of the apply box and the
// writing of the changed properties one after another, each after its own confirmation, with the
// state of each as the box's State column shows it ("1\tDone", "0\t" and the error's text). The
// dialog runs each write on the session's worker; here the caller passes how.
#pragma once

#include "PiObjects.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RUI {

// One changed setting: the property as the core has it and the property with the desired value.
struct SETTING_CHANGE {
    PI::CProperty current;
    PI::CProperty desired;
};

// Parameter, current, desired and state of one row of the apply box; passwords as the mask.
struct APPLY_ROW {
    std::string parameter;
    std::string current;
    std::string desired;
    std::string state;
};

std::vector<APPLY_ROW> ApplyTableRows(const std::vector<SETTING_CHANGE>& changes);

struct APPLY_STEPS {
    // The confirmation the property asks for; false: the user declined, the row stays empty.
    std::function<bool(const PI::CProperty&)> confirm;
    // Writes the property into the core; the core's result.
    std::function<unsigned(std::uint64_t objectId, PI::CProperty&)> set;
    // Optional: told of the row under way, and of each state a row takes (the write in progress,
    // then its outcome), as they come.
    std::function<void(std::size_t row)> select = nullptr;
    std::function<void(std::size_t row, const std::string& state)> show = nullptr;
    // Optional: why the core refused the write that set just made, in its words (naming the file
    // that stands in the way), shown after the code's text.
    std::function<std::string()> why = nullptr;
};

struct APPLY_OUTCOME {
    std::vector<std::string> states;
    // True when a write failed: the box then keeps only its OK button.
    bool failed = false;
};

// Writes the changes in order. A session without the admin role writes nothing: every row gets
// the error of a refused write, whatever its window let the user choose.
APPLY_OUTCOME ApplySettings(std::uint64_t objectId, std::vector<SETTING_CHANGE>& changes,
                            bool admin, const APPLY_STEPS& steps);

} // namespace RUI
