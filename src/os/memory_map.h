// Large blocks of fresh memory straight from the system, for LargeBuffer: on Linux aligned to and
// advised for transparent huge pages, elsewhere plain committed pages.
// Thread-safety: safe to call from several threads.
#pragma once

#include <cstddef>

namespace gridmill::os {

// At least n bytes of zeroed memory; mapped is set to the size obtained. Throws std::bad_alloc
// when the system has no memory left.
char* mapMemory(size_t n, size_t& mapped);
// Gives back memory that mapMemory returned, with the size it set.
void unmapMemory(char* data, size_t mapped);
// Gives the system back the pages that lie wholly inside [data, data + n) of memory from
// mapMemory, while the range stays mapped: the bytes there read as zeros or as they were (where
// the system keeps no such advice, nothing happens), and writing them maps fresh pages.
void discardPages(char* data, size_t n);
// Maps the pages of [data, data + n) of memory from mapMemory, data on a page boundary, ahead of
// their first write, without changing a byte there: safe beside a thread that writes them. Where
// the system cannot, nothing happens.
void populatePages(char* data, size_t n);

}  // namespace gridmill::os
