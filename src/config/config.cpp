// The configuration in memory and the byte layout of its fixed blocks.
#include "config/config.h"

#include <cstring>

#include "shell/le.h"

namespace mix {

// Holds the configuration shared by the program and converts its fixed blocks between structs and
// little-endian bytes. Each read function has a write function that uses the same offsets, so a
// change to one must be made in both. They take bare pointers and check no lengths: the caller
// supplies the whole block. The lookups hide whether an extended configuration is loaded.
Config cfg;
std::string config_path = "DEFAULT.MXL";
RestoreMode restore_mode = RestoreMode::DefaultList;
StsEntry cursts;

namespace {

// Offsets inside the head block.
constexpr size_t kMagicAt = 0, kModelAt = 4, kDescAt = 6, kDescLen = 61, kSavedAt = 189,
                 kReservedAt = 190;
// Three descriptions of 61 bytes from offset 6 end at 189, the saved flag; 16 reserved bytes from
// 190 make a head of 206.
static_assert(kDescAt + 3 * kDescLen == kSavedAt);
static_assert(kReservedAt + 16 == kHeadSize);
static_assert(kHeadSize + kOptionsSize + kCustomSize + kStsSize == kPrefixSize);
static_assert(kCustomSize == 2 * kClassicSlots);
static_assert(kStsSize == 30 * 16);

}  // namespace

uint32_t covered_maps() { return cfg.extended ? cfg.ext.maps : static_cast<uint32_t>(cfg.sts.size()); }

// The first table is tried first, so the subtraction cannot wrap: with 30 entries there, map 32 is
// sts_more[2]. An index past both gives a default entry.
StsEntry sts_of(uint32_t i) {
  if (i < cfg.sts.size()) return cfg.sts[i];
  if (cfg.extended && i - cfg.sts.size() < cfg.ext.sts_more.size()) return cfg.ext.sts_more[i - cfg.sts.size()];
  return StsEntry{};
}

uint64_t sections_at() { return cfg.extended ? cfg.ext.sections_at : kPrefixSize; }

bool is_classic_magic(const Head& h) { return std::memcmp(h.magic.data(), kClassicMagic, 4) == 0; }
bool is_extended_magic(const Head& h) { return std::memcmp(h.magic.data(), kExtendedMagic, 4) == 0; }

// Entries are two bytes wide and an odd last byte is dropped: 7 bytes count as 3.
uint32_t defaultlist_count() {
  return cfg.defaultlist == nullptr ? 0 : cfg.defaultlist_bytes / 2;
}

// An index past the end, or a list not loaded, reads as 0.
uint16_t defaultlist_at(uint32_t index) {
  if (index >= defaultlist_count()) return 0;
  return le16(cfg.defaultlist + 2 * static_cast<size_t>(index));
}

void head_read(const uint8_t* p, Head& h) {
  std::memcpy(h.magic.data(), p + kMagicAt, 4);
  h.model = le16(p + kModelAt);
  for (size_t i = 0; i < 3; ++i)
    std::memcpy(h.description[i].data(), p + kDescAt + i * kDescLen, kDescLen);
  h.saved_flag = p[kSavedAt];
  std::memcpy(h.reserved.data(), p + kReservedAt, 16);
}

void head_write(const Head& h, uint8_t* p) {
  std::memcpy(p + kMagicAt, h.magic.data(), 4);
  put_le16(p + kModelAt, h.model);
  for (size_t i = 0; i < 3; ++i)
    std::memcpy(p + kDescAt + i * kDescLen, h.description[i].data(), kDescLen);
  p[kSavedAt] = h.saved_flag;
  std::memcpy(p + kReservedAt, h.reserved.data(), 16);
}

void options_read(const uint8_t* p, Options& o) {
  o.retain_bits = le16(p + 0);
  o.exclude_bits = le16(p + 2);
  o.special_bits = le16(p + 4);
  o.maximum_bits = le16(p + 6);
  std::memcpy(o.maximum.data(), p + 8, 6);
  // Stored as an unsigned word, so 0xFFFF comes back as -1.
  o.factor = static_cast<int16_t>(le16(p + 14));
}

void options_write(const Options& o, uint8_t* p) {
  put_le16(p + 0, o.retain_bits);
  put_le16(p + 2, o.exclude_bits);
  put_le16(p + 4, o.special_bits);
  put_le16(p + 6, o.maximum_bits);
  std::memcpy(p + 8, o.maximum.data(), 6);
  put_le16(p + 14, static_cast<uint16_t>(o.factor));
}

// Fills only the classic slots, two bytes each; later slots keep what they held, and no weight is
// range-checked.
void custom_read(const uint8_t* p, std::array<CustomEntry, kCustomSlots>& c) {
  for (int i = 0; i < kClassicSlots; ++i) {
    c[i].on = p[2 * i];
    c[i].weight = p[2 * i + 1];
  }
}

void custom_write(const std::array<CustomEntry, kCustomSlots>& c, uint8_t* p) {
  for (int i = 0; i < kClassicSlots; ++i) {
    p[2 * i] = c[i].on;
    p[2 * i + 1] = c[i].weight;
  }
}

// Each 16-byte record is location, size, then 8 raw name bytes with no terminator added.
void sts_read(const uint8_t* p, std::array<StsEntry, 30>& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t* e = p + 16 * i;
    s[i].location = le32(e);
    s[i].recsize = le32(e + 4);
    std::memcpy(s[i].name.data(), e + 8, 8);
  }
}

void sts_write(const std::array<StsEntry, 30>& s, uint8_t* p) {
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t* e = p + 16 * i;
    put_le32(e, s[i].location);
    put_le32(e + 4, s[i].recsize);
    std::memcpy(e + 8, s[i].name.data(), 8);
  }
}

// Resets the edited copies only, with every slot on at weight 1, those past the classic ones
// included.
void set_option_defaults() {
  for (auto& c : cfg.custom_edit) c = CustomEntry{1, 1};
  cfg.options_edit = Options{};
}

}  // namespace mix
