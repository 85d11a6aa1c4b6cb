// Little-endian fields of the file formats (WAD, configuration, undo file,
// MIXLOT.BIN), read and written in place. Each is one load or store on a
// little-endian machine, since a run reads and writes the Part field of
// every record through them.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace mix {

namespace le_detail {
template <typename T>
T swapped(T v) {
  T r = 0;
  for (size_t i = 0; i < sizeof(T); ++i) r = static_cast<T>(r << 8 | ((v >> (8 * i)) & 0xFF));
  return r;
}
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = swapped(v);
  return v;
}
template <typename T>
void store(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = swapped(v);
  std::memcpy(p, &v, sizeof v);
}
}  // namespace le_detail

inline uint16_t le16(const uint8_t* p) { return le_detail::load<uint16_t>(p); }
inline int16_t les16(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }
inline uint32_t le32(const uint8_t* p) { return le_detail::load<uint32_t>(p); }
inline uint64_t le64(const uint8_t* p) { return le_detail::load<uint64_t>(p); }

inline void put_le16(uint8_t* p, uint16_t v) { le_detail::store(p, v); }
inline void put_le32(uint8_t* p, uint32_t v) { le_detail::store(p, v); }
inline void put_le64(uint8_t* p, uint64_t v) { le_detail::store(p, v); }

}  // namespace mix
