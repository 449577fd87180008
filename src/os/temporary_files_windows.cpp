#include <windows.h>

#include "os/temporary_files.h"
#include "os/windows_support.h"

namespace gridmill::os {

std::vector<std::string> namesInDirectory(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(toUTF16(directory + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(fromUTF16(name));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

bool processIsAlive(unsigned long pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// A writer opens its temporary file for itself alone, so the deletion is refused (a sharing
// violation) while the writer holds it, and the system closed it when the writer was killed.
bool removeIfUnheld(const std::string& path) {
  const std::wstring name = toUTF16(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  return ::DeleteFileW(name.c_str()) != 0;
}

}  // namespace gridmill::os
