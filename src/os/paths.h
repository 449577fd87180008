// How the system spells a path: which characters separate its folders, and the folder and the
// name of the file it names. Paths are UTF-8 strings everywhere in the program.
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>

namespace gridmill::os {

// Whether c separates folders in a path ('/'; on Windows also '\').
bool isPathSeparator(char c);
// The separator the system writes between a folder and a name.
char preferredPathSeparator();

// The folder that holds the file at path ("." for a bare name).
std::string directoryOf(std::string_view path);
// The file's name without its folder.
std::string baseNameOf(std::string_view path);
// The path of the file called name in directory.
std::string joinPath(std::string_view directory, std::string_view name);

}  // namespace gridmill::os
