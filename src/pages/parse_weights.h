// The weight file import as the convert dialog shows it: the keyword lines
// listed in the MXLRANDM box, then a wait for a key or a click.
#pragma once
#include <string>

namespace mix {

// Sets custom_edit from the weight file at path. False, with custom_edit unchanged, when
// the file cannot be read; the box says why. The screen under the box comes
// back either way.
bool parse_weights(const std::string& path);

}  // namespace mix
