// The path of the running program's own executable file.
#pragma once

#include <string>

// The full path of the executable file of the running process, as the system
// reports it (the target of /proc/self/exe). Empty when the system does not
// tell it (no /proc, or the link cannot be read); never throws.
std::string ExecutablePath();
