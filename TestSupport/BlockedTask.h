// Whether a thread of this process waits in a given system call, as its task's "syscall" file
// tells: a test holds a peer back until the thread under test is really blocked on it, instead of
// hoping that a pause is long enough. The file reads "running" for a thread on a processor, and
// the call's number first for one that sleeps in a call.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace VxTest {

inline bool WaitsInSystemCall(pid_t task, long call) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(task) + "/syscall");
    std::string number;
    return syscall >> number && number == std::to_string(call);
}

} // namespace VxTest
