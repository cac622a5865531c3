// The exec verb's builders for the operations that take named words instead of positional
// values: servers, device formatting, disk security and log-sense commands. Each reads its words
// from the arguments, fills the operation and answers 1, or answers 0 with the output text and exit
// code set.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HUBVERBS {

struct BuildContext {
    std::vector<std::string>& Args;
    std::string& Output;
    std::int32_t& ExitCode;
};

// Add, modify and verify a server: one host object with the connection words; a modify's object
// holds the name and the fields its words give, and no word besides the name is refused.
unsigned BuildServer(BuildContext context, PI::COperation& operation);
// Delete a server: one host object with its name.
unsigned BuildDeleteServer(BuildContext context, PI::COperation& operation);
unsigned BuildFormatDevice(BuildContext context, PI::COperation& operation);
unsigned BuildSetDiskSecurity(BuildContext context, PI::COperation& operation);
unsigned BuildModifyDiskSecurity(BuildContext context, PI::COperation& operation);
// A log-sense command: exactly one page number 0..255 (a leading "+" allowed).
unsigned BuildLogSense(BuildContext context, PI::COperation& operation);

} // namespace HUBVERBS
