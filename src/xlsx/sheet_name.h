// The rules for worksheet names, and the comparison of names without regard to letter case by
// which a workbook tells its sheets apart.
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "core/error.h"

namespace gridmill::xlsx {

// A valid sheet name is not empty, at most 31 UTF-16 code units long, holds none of
// : \ / ? * [ ], no control character (U+0000 to U+001F), neither U+FFFE nor U+FFFF, and only
// valid UTF-8, and neither begins nor ends with an apostrophe.
Status checkSheetName(std::string_view name);

// Whether two sheet names are the same name for the workbook: equal after Unicode simple case
// folding of each character.
bool sameSheetName(std::string_view a, std::string_view b);

}  // namespace gridmill::xlsx
