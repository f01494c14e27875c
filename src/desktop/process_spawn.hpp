#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace quenzar {

// Starts `program` with `arguments` (argv[0] included) the way the desktop starts a program:
// no shell, the environment inherited, the home folder as working folder, standard input from
// /dev/null, standard output and error inherited, no other descriptor, default signal handling,
// a session of its own. `program` is looked up through PATH when it has no slash. Succeeds as
// soon as the child runs its program; the child is reaped when it ends.
Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

// The same, answering 0 or the error number, for callers that act on the kind of failure.
int start_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace quenzar
