// SegmentDeflater compresses the segments of a part so that they concatenate into one deflate
// stream: each segment is deflated on its own and ends as a full flush would end it (byte-aligned,
// no back-references across it, no final block), so that any segment can be compressed again or
// inflated on its own. The stream is closed by kFinalBlock after its last segment, and the CRC-32
// of the content is combined from the segments'.
// Thread-safety: one thread at a time per deflater; the static functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace gridmill::xlsx {

// The seam between the segments and the memory their deflating takes: the deflating asks it
// before each segment, and nothing happens; tests derive from it and make a chosen deflation fail
// as an exhausted heap would, by throwing std::bad_alloc.
// Thread-safety: asked from every thread that deflates; a test double keeps its own counts safe.
class DeflateFaults {
 public:
  virtual ~DeflateFaults() = default;
  virtual void beforeDeflate() {}
};

class SegmentDeflater {
 public:
  // An empty final block of fixed codes: what closes a stream of segments.
  static constexpr std::string_view kFinalBlock{"\x03\x00", 2};

  SegmentDeflater();
  SegmentDeflater(const SegmentDeflater&) = delete;
  SegmentDeflater& operator=(const SegmentDeflater&) = delete;
  ~SegmentDeflater();

  // Deflates content at level (1 to 12, as deflateLevelFor gives them) into out, replacing what it
  // held.
  Status deflate(std::string_view content, int level, std::string& out);
  // Appends to out the content of a segment that deflate made, which inflates to size bytes.
  Status inflate(std::string_view deflated, size_t size, std::string& out);

  // The faults asked before each deflation (none: nullptr), which a deflater made to help this
  // one takes over.
  void setFaults(DeflateFaults* faults) { faults_ = faults; }
  DeflateFaults* faults() const { return faults_; }

  static uint32_t crc(std::string_view content);
  // The CRC-32 of a followed by b, from their CRCs and b's length.
  static uint32_t combine(uint32_t crcA, uint32_t crcB, size_t sizeB);

 private:
  Status deflateAt(std::string_view content, int level, std::string& out);

  struct Streams;
  std::unique_ptr<Streams> streams_;
  DeflateFaults* faults_ = nullptr;
};

}  // namespace gridmill::xlsx
