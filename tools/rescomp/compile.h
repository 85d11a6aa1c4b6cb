// Builds the resource file from a directory of art sources.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rescomp {

// Reads <dir>/<name>.txt for every image of the index, checks each against
// the size the program copies it into, and returns the whole file: the
// 399-byte index, then the images in index order. Throws ArtError naming
// the image (and the file) that is wrong.
std::vector<uint8_t> compile_dir(const std::string& dir);

// The same from texts already read, by image name (tests); dir only names
// the place in messages.
std::vector<uint8_t> compile_texts(const std::map<std::string, std::string>& texts, const std::string& dir);

}  // namespace rescomp
