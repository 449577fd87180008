#include <cstdio>

#include "host_python.h"

namespace gridmill::xlsx::testing {

std::string runHostPython(const std::string& scriptPath) {
  const std::string command = "/usr/bin/python3 " + scriptPath + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "cannot run python";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (status != 0) return "exit " + std::to_string(status) + ": " + out;
  return out;
}

std::string hostPath(const std::string& path) { return path; }

}  // namespace gridmill::xlsx::testing
