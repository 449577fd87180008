// The system's calls behind removeStaleTemporaries: the names in a folder, whether a process
// still runs, and removing a file that nobody holds. Thread-safety: safe to call from several
// threads.
#pragma once

#include <string>
#include <vector>

namespace gridmill::os {

// The names of the entries in directory (no "." or ".."); empty when it cannot be read.
std::vector<std::string> namesInDirectory(const std::string& directory);
// Whether the process with this id still runs (or may: one the caller may not ask about).
bool processIsAlive(unsigned long pid);
// Removes the file at path when it is a regular file that no process holds: on POSIX systems
// unlocked (its writer locked it, and the lock went with the writer's last descriptor), on
// Windows open nowhere (its writer opened it for itself alone). Whether it was removed.
bool removeIfUnheld(const std::string& path);

}  // namespace gridmill::os
