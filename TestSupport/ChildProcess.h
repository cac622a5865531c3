// Child processes of the tests: programs started with an argument vector (no shell), run to their
// end, or stopped for certain, so that a test never hangs on its peer and no peer outlives it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace VxTest {

// Starts a program with the given standard input and output (-1: inherited); a quiet one writes
// its diagnostics to /dev/null, one with merged errors writes them to its output too. Throws when
// it cannot be started.
pid_t Spawn(const std::vector<std::string>& arguments, int input, int output, bool quiet = false,
            bool mergeErrors = false);

// Runs a program quietly to its end; throws when it fails.
void Run(const std::vector<std::string>& arguments);

// Runs a program quietly to its end and gives back what it printed on its standard output; status
// receives its exit status (-1 when it did not exit).
std::string Output(const std::vector<std::string>& arguments, int& status);
// The same with its standard error merged into the output.
std::string OutputWithErrors(const std::vector<std::string>& arguments, int& status);

// Puts a folder first on this process's PATH, where the plugins look for a vendor's tool and where
// the children started later find it; a folder already on it stays where it is. Call it before
// any thread that reads the environment runs, or with a folder already on it.
void PutOnPath(const std::string& folder);

// Stops a child: first politely (SIGTERM), after 5 s for certain.
void Stop(pid_t pid);

} // namespace VxTest
