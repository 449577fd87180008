// findStreamEnd walks a complete raw deflate stream's codes without making its content, to find
// where its last block's header lies and where its bits end: what turning the stream into a piece
// that others can follow needs (SegmentDeflater), since the deflater that makes it says neither.
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"

namespace gridmill::xlsx {

struct StreamEnd {
  size_t lastHeaderBit = 0;  // the bit that marks the last block as the last
  size_t endBit = 0;         // just after the last block's end-of-block code
  size_t contentSize = 0;    // the bytes the stream inflates to
};

// Bit offsets count from the first byte's lowest bit. Fails on a damaged or truncated stream.
Result<StreamEnd> findStreamEnd(std::string_view stream);

}  // namespace gridmill::xlsx
