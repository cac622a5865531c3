// The codes of the command line's binary session, shared by the command provider (vxverbs) and the
// front end (vxshell): the module id the front end attaches to, and the request and reply codes.
//
//     command request  0     string account word; uint32 n; n strings (the arguments)
//     confirm reply    4096  int32 level; string question; string answer (empty)
//     answer request   1     int32 level; string question; string answer
//     result reply     4097  string output text; uint32 exit code
#pragma once

namespace HUBVERBS {

inline constexpr unsigned MODULE_ID = 278;

inline constexpr unsigned CLI_REQ_COMMAND = 0;
inline constexpr unsigned CLI_REQ_ANSWER = 1;
inline constexpr unsigned CLI_ACK_CONFIRM = 4096;
inline constexpr unsigned CLI_ACK_RESULT = 4097;

// The exit code of a command that asked for a confirmation it did not get: nothing was run or
// changed, which a script must not take for a success.
inline constexpr int CLI_EXIT_NOT_CONFIRMED = 22;

} // namespace HUBVERBS
