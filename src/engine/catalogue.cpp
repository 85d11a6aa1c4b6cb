// The part catalogue and the weight keyword table. The order is fixed:
// configuration files store per-Part settings by custom slot (entry - 7).
#include "engine/catalogue.h"

#include "config/config.h"
#include "wad/wad.h"

#include <cstdio>
#include <cstring>

namespace mix {

namespace {

constexpr PartInfo P(uint16_t part, const char* name, uint16_t group) {
  PartInfo p{};
  p.part = part;
  for (int i = 0; i < 29 && name[i] != 0; ++i) p.name[i] = name[i];
  p.group = group;
  return p;
}

constexpr WeightKeyword K(const char* kw, uint8_t slot) {
  WeightKeyword k{};
  for (int i = 0; i < 8 && kw[i] != 0; ++i) k.keyword[i] = kw[i];
  k.slot = slot;
  return k;
}

}  // namespace

const std::array<PartInfo, kCatalogueSize> catalogue = {{
    P(1, "Space Marine - Green", 0x0200),  // 0
    P(2, "Space Marine - Brown", 0x0200),  // 1
    P(3, "Space Marine - Indigo", 0x0200),  // 2
    P(4, "Space Marine - Red", 0x0200),  // 3
    P(11, "<<DEATHMATCH Start Point>>", 0x0400),  // 4
    P(14, "<<TELEPORTER>>", 0x8000),  // 5
    P(23, "<<Unknown>> Red Explosion", 0x0104),  // 6
    P(13, "Red Keycard", 0x2104),  // 7 slot 0
    P(6, "Yellow Keycard", 0x2104),  // 8 slot 1
    P(5, "Blue Keycard", 0x2104),  // 9 slot 2
    P(38, "Red Skull Card", 0x2104),  // 10 slot 3
    P(39, "Yellow Skull Card", 0x2104),  // 11 slot 4
    P(40, "Blue Skull Card", 0x2104),  // 12 slot 5
    P(3004, "Former Human", 0x0001),  // 13 slot 6
    P(9, "Former Human Sergeant", 0x0001),  // 14 slot 7
    P(3001, "Imp", 0x0001),  // 15 slot 8
    P(3002, "Pink Demon", 0x0001),  // 16 slot 9
    P(58, "Spectre", 0x0001),  // 17 slot 10
    P(3006, "Lost Soul", 0x0001),  // 18 slot 11
    P(3005, "Cacodemon", 0x0002),  // 19 slot 12
    P(3003, "Barons of HELL", 0x4002),  // 20 slot 13
    P(16, "Rocket Lauching Boss", 0x4002),  // 21 slot 14
    P(7, "Brain-Spider End Boss", 0x4002),  // 22 slot 15
    P(2001, "Shotgun", 0x0044),  // 23 slot 16
    P(2002, "Chaingun (Minigun)", 0x0044),  // 24 slot 17
    P(2003, "Rocket Launcher", 0x0044),  // 25 slot 18
    P(2004, "Plasma Rifle", 0x0044),  // 26 slot 19
    P(2005, "Chain-Saw", 0x0044),  // 27 slot 20
    P(2006, "BFG9000", 0x0044),  // 28 slot 21
    P(2007, "Small Clip of Bullets", 0x0084),  // 29 slot 22
    P(2048, "Large Green Bullet Box", 0x0084),  // 30 slot 23
    P(2008, "4 Shotgun Shells", 0x0084),  // 31 slot 24
    P(2049, "Box of Shotgun Shells", 0x0084),  // 32 slot 25
    P(2010, "Single Rocket", 0x0084),  // 33 slot 26
    P(2046, "Box of Rockets", 0x0084),  // 34 slot 27
    P(2047, "Energy Cell", 0x0084),  // 35 slot 28
    P(17, "Energy Cell Pack", 0x0084),  // 36 slot 29
    P(8, "Backpak", 0x0084),  // 37 slot 30
    P(2011, "Mini Stimpak", 0x0014),  // 38 slot 31
    P(2012, "Big Med Pack", 0x0014),  // 39 slot 32
    P(2014, "Blue Bottle (health)", 0x1014),  // 40 slot 33
    P(2015, "Helmet (armour)", 0x1024),  // 41 slot 34
    P(2018, "Green Armour Vest", 0x1024),  // 42 slot 35
    P(2019, "Blue Shield Vest", 0x0024),  // 43 slot 36
    P(2023, "Beserk Box", 0x1004),  // 44 slot 37
    P(2026, "Computer Map", 0x1004),  // 45 slot 38
    P(2022, "Green Invulnerability", 0x1004),  // 46 slot 39
    P(2045, "Light Amplification Visor", 0x1004),  // 47 slot 40
    P(2013, "SuperCharge! (Blue Ball Face)", 0x1014),  // 48 slot 41
    P(2024, "Partial Inviso (Pulsing Ball)", 0x1004),  // 49 slot 42
    P(2025, "Radiation shielding suit", 0x1004),  // 50 slot 43
    P(10, "Exploded Body Goo #1", 0x0804),  // 51 slot 44
    P(12, "Exploded Body Goo #2", 0x0804),  // 52 slot 45
    P(15, "Dead Green Marine", 0x0804),  // 53 slot 46
    P(20, "Dead Imp", 0x0804),  // 54 slot 47
    P(18, "Dead Body (Brown)", 0x0804),  // 55 slot 48
    P(19, "Gooy Dead Body", 0x0804),  // 56 slot 49
    P(21, "Dead Pink Demon", 0x0804),  // 57 slot 50
    P(22, "Dead CacoDemon", 0x0804),  // 58 slot 51
    P(24, "Blood & Goo", 0x0804),  // 59 slot 52
    P(25, "Spiked Tortured Body", 0x0808),  // 60 slot 53
    P(26, "Spiked Tortured Body", 0x0808),  // 61 slot 54
    P(27, "Goo Pole w/Skull", 0x0808),  // 62 slot 55
    P(28, "Goo Pole w/Many Skulls", 0x0808),  // 63 slot 56
    P(29, "Arrangement of Goo w/Heads", 0x0808),  // 64 slot 57
    P(30, "Large Green Column", 0x0008),  // 65 slot 58
    P(31, "Green Column", 0x0008),  // 66 slot 59
    P(32, "Large Red Column", 0x0008),  // 67 slot 60
    P(33, "Small Red Column", 0x0008),  // 68 slot 61
    P(34, "Small Floor Spike/light", 0x0008),  // 69 slot 62
    P(35, "3 Candle Candleabra", 0x0008),  // 70 slot 63
    P(36, "Green Column w/Beating Heart", 0x0008),  // 71 slot 64
    P(37, "Small Red Column w/Skull", 0x0008),  // 72 slot 65
    P(41, "Green Triangle w/Eye", 0x0008),  // 73 slot 66
    P(42, "Flaming Skulls", 0x0008),  // 74 slot 67
    P(43, "Weird Tree", 0x0008),  // 75 slot 68
    P(44, "Tall Pole w/Blue Flame", 0x0008),  // 76 slot 69
    P(45, "Metal Pole w/Flame & Skulls", 0x0008),  // 77 slot 70
    P(46, "Floor torch", 0x0008),  // 78 slot 71
    P(47, "Spiky Bush", 0x0008),  // 79 slot 72
    P(48, "Black 8'tall Post", 0x0008),  // 80 slot 73
    P(49, "Hanging Twitching Body", 0x0808),  // 81 slot 74
    P(50, "Tortured Hanging Body Goo", 0x0808),  // 82 slot 75
    P(51, "Hanging Body", 0x0808),  // 83 slot 76
    P(52, "Hanging Body Goo", 0x0808),  // 84 slot 77
    P(53, "Part,Hanging,Mutilated Body", 0x0808),  // 85 slot 78
    P(54, "Large Weird Tree", 0x0008),  // 86 slot 79
    P(55, "Pole w/Blue Fire", 0x0008),  // 87 slot 80
    P(56, "Brown Pole w/Green Flame", 0x0008),  // 88 slot 81
    P(57, "Pole w/Red and Yellow Fire", 0x0008),  // 89 slot 82
    P(59, "Hanging,Mutilated Body", 0x0804),  // 90 slot 83
    P(60, "Hanging Carcass/Body Goo #2", 0x0808),  // 91 slot 84
    P(61, "Hanging,Mutilated Body", 0x0804),  // 92 slot 85
    P(62, "Hanging Carcass/Body Goo #1", 0x0808),  // 93 slot 86
    P(63, "Hanging,Tortured Body", 0x0808),  // 94 slot 87
    P(2028, "Signal Light", 0x0008),  // 95 slot 88
    P(2035, "Barrel", 0x0104),  // 96 slot 89
}};

// Groups as their DOOM kin have them: 65 and 84 small monsters like the
// Former Humans; 66, 69 and 71 big ones like the Cacodemon; 64, 67 and 68
// bosses like the Baron, for the exclusion and the maximum of bosses (the
// Arch-vile with them: raising the dead, it changes a map as a boss does);
// the Megasphere health and armour as a power-up; hanging bodies decoration
// and gore, pools on the floor items and gore. Keen (72) and the Icon of
// Sin's parts carry no group: they are protected by part (protected_part).
const std::array<PartInfo, kDoom2Parts> doom2_catalogue = {{
    P(65, "Chaingunner", 0x0001),  // 97 slot 90
    P(84, "Wolfenstein SS", 0x0001),  // 98 slot 91
    P(66, "Revenant", 0x0002),  // 99 slot 92
    P(69, "Hell Knight", 0x0002),  // 100 slot 93
    P(71, "Pain Elemental", 0x0002),  // 101 slot 94
    P(64, "Arch-vile", 0x4002),  // 102 slot 95
    P(67, "Mancubus", 0x4002),  // 103 slot 96
    P(68, "Arachnotron", 0x4002),  // 104 slot 97
    P(82, "Super Shotgun", 0x0044),  // 105 slot 98
    P(83, "Megasphere", 0x1034),  // 106 slot 99
    P(70, "Burning Barrel", 0x0008),  // 107 slot 100
    P(85, "Tall Techno Floor Lamp", 0x0008),  // 108 slot 101
    P(86, "Short Techno Floor Lamp", 0x0008),  // 109 slot 102
    P(73, "Hanging Victim, Guts Removed", 0x0808),  // 110 slot 103
    P(74, "Hanging Victim, Guts & Brain", 0x0808),  // 111 slot 104
    P(75, "Hanging Torso, Looking Down", 0x0808),  // 112 slot 105
    P(76, "Hanging Torso, Open Skull", 0x0808),  // 113 slot 106
    P(77, "Hanging Torso, Looking Up", 0x0808),  // 114 slot 107
    P(78, "Hanging Torso, Brain Removed", 0x0808),  // 115 slot 108
    P(79, "Pool of Blood and Flesh", 0x0804),  // 116 slot 109
    P(80, "Pool of Blood", 0x0804),  // 117 slot 110
    P(81, "Pool of Brains", 0x0804),  // 118 slot 111
    P(72, "Commander Keen", 0x0000),  // 119
    P(87, "Icon of Sin Spawn Spot", 0x0000),  // 120
    P(88, "Icon of Sin Brain", 0x0000),  // 121
    P(89, "Icon of Sin Spawn Shooter", 0x0000),  // 122
}};

const std::array<WeightKeyword, kWeightKeywords> weight_keywords = {{
    K("HUMAN", 6),
    K("SERGEANT", 7),
    K("IMP", 8),
    K("DEMON", 9),
    K("SPECTRE", 10),
    K("BARON", 13),
    K("CACODEMN", 12),
    K("SPIDER", 15),
    K("CYBORG", 14),
    K("FLYSKULL", 11),
    K("LAUNCHER", 18),
    K("CHAINGUN", 17),
    K("SHOTGUN", 16),
    K("CHAINSAW", 20),
    K("PLASMA", 19),
    K("BFG9000", 21),
    K("CLIP", 22),
    K("BULLETS", 23),
    K("SHELLS", 24),
    K("SHELLBOX", 25),
    K("ROCKET", 26),
    K("ROCKETS", 27),
    K("CELLPACK", 28),
    K("ENERCELL", 29),
    K("HELMET", 34),
    K("GARMOR", 35),
    K("BARMOR", 36),
    K("POTION", 33),
    K("STIMPAK", 31),
    K("MEDIKIT", 32),
    K("BLUEBALL", 41),
    K("BACKPACK", 30),
    K("INVISO", 42),
    K("INVULN", 39),
    K("BERSERK", 37),
    K("RADSUIT", 43),
    K("LAVISOR", 40),
    K("MAP", 38),
    K("BARREL", 89),
}};

static_assert(kDoomSlots == kClassicSlots && kAllSlots == kCustomSlots, "the configuration holds every slot");
static_assert(kFullCatalogueSize == kAllSlots + kFirstSlotEntry + 4, "four DOOM II parts without a slot");

bool doom2_parts() { return doom2_wad(); }

int catalogue_count() { return doom2_parts() ? kFullCatalogueSize : kCatalogueSize; }

int slot_count() { return doom2_parts() ? kAllSlots : kDoomSlots; }

const PartInfo& catalogue_entry(int i) {
  return i < kCatalogueSize ? catalogue[static_cast<size_t>(i)] : doom2_catalogue[static_cast<size_t>(i - kCatalogueSize)];
}

int catalogue_index(uint16_t part) {
  const int n = catalogue_count();
  for (int i = 0; i < n; ++i)
    if (catalogue_entry(i).part == part) return i;
  return -1;
}

PartInfo find_part(uint16_t part) {
  int i = catalogue_index(part);
  if (i >= 0) return catalogue_entry(i);
  PartInfo unknown;
  unknown.part = part;
  unknown.group = 0;
  // CP437: half blocks around shaded cells.
  std::snprintf(unknown.name.data(), unknown.name.size(), "\xDE\xB1-BUG-(0x%X)\xB1\xDD", part);
  return unknown;
}

}  // namespace mix
