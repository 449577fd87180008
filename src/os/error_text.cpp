#include "os/error_text.h"

namespace gridmill::os {

// Trailing line ends, spaces and full stops are stripped first, then an ASCII capital first letter
// is lowered. For example, "No space left on device\n" becomes "no space left on device".
std::string messageReason(std::string sentence) {
  while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r' ||
                               sentence.back() == ' ' || sentence.back() == '.')) {
    sentence.pop_back();
  }
  if (!sentence.empty() && sentence[0] >= 'A' && sentence[0] <= 'Z')
    sentence[0] = static_cast<char>(sentence[0] - 'A' + 'a');
  return sentence;
}

}  // namespace gridmill::os
