#pragma once

namespace mix {

inline constexpr const char* kVersion = "v3.0";

}  // namespace mix
