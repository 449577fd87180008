#include "os/paths.h"

namespace gridmill::os {

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

char preferredPathSeparator() { return '\\'; }

}  // namespace gridmill::os
