#include "os/paths.h"

namespace gridmill::os {

namespace {

// The position of the last separator in path, or npos.
size_t lastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (isPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string directoryOf(std::string_view path) {
  const size_t slash = lastSeparator(path);
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, slash));
}

std::string baseNameOf(std::string_view path) {
  const size_t slash = lastSeparator(path);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !isPathSeparator(path.back())) path += preferredPathSeparator();
  path += name;
  return path;
}

}  // namespace gridmill::os
