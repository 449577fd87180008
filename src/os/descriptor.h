// Single system calls on a file descriptor, the small number by which the C library knows an open
// file on every system: what OutputFile and the real FileSystem are built on. Each failure leaves
// its reason in errno. Thread-safety: as the system's calls; a descriptor is not shared between
// writers unless the system keeps each write whole (appending, standard output).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace gridmill::os {

// Opens path (UTF-8) for writing at its end, never truncating, creating it when it is missing
// with the permission bits 0644 (less the umask) where the system has them; -1 on failure.
int openForAppending(const std::string& path);
// Writes some of data at once: the number of bytes written, or -1 on failure.
long writeSome(int descriptor, std::string_view data);
// Closes the descriptor; it is gone even when the system reports an error.
int closeDescriptor(int descriptor);
// Writes all of data, repeating for the rest of a short write. The error reads
// "<what>: <reason>", e.g. "write /dev/full: no space left on device".
Status writeWhole(int descriptor, std::string_view data, std::string_view what);

int standardOutputDescriptor();
int standardErrorDescriptor();

}  // namespace gridmill::os
