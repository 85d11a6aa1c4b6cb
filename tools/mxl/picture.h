// Pictures of maps: a map's lines and things drawn to scale as SVG, one
// drawing or two side by side (as the map was, as it is), with a legend and
// the counts of things by kind under each.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "wad/geometry.h"
#include "wad/wad.h"

namespace mxl {

// What a thing is drawn as; the order is the legend's.
enum class ThingKind : uint8_t {
  Monster,
  BigMonster,
  Boss,
  Weapon,
  Ammo,
  Health,
  Armour,
  PowerUp,
  RedKey,
  YellowKey,
  BlueKey,
  PlayerStart,
  DeathmatchStart,
  Teleport,
  Decoration,
  Gore,
  Other,
};
inline constexpr int kThingKinds = 17;
using KindCounts = std::array<uint32_t, kThingKinds>;

// The kind of a Part by its catalogue groups (a Part no catalogue lists is Other).
ThingKind thing_kind(uint16_t part);
// "monsters", "big monsters", ... as the legend says them.
const char* kind_label(ThingKind kind);
// The CSS class of a kind's symbols ("monster", "boss", "key-red", ...).
const char* kind_class(ThingKind kind);
// The fill colour of a kind's symbols, "#rrggbb".
const char* kind_colour(ThingKind kind);
KindCounts count_kinds(const std::vector<mix::ThingRec>& things);

// Line and outline colours, for the legend and for tests that look at pixels.
inline constexpr const char* kWallColour = "#202020";        // one-sided
inline constexpr const char* kOpenColour = "#b4b4b4";        // two-sided
inline constexpr const char* kImpassableColour = "#707070";  // two-sided, blocks everything
inline constexpr const char* kBlocksMonstersColour = "#e07000";
inline constexpr const char* kMisfitColour = "#ff0000";

// One drawing of a map: its lines (none when geometry is null) and its things.
struct Drawing {
  std::string caption;  // "as it was", "as it is", or empty
  const mix::MapGeometry* geometry = nullptr;
  std::vector<mix::ThingRec> things;
  std::vector<bool> misfit;  // per thing: it does not fit where it stands
  std::string note;          // a line under the drawing (why there are no lines, say)
};

struct PictureTitle {
  std::string wad;   // the WAD's name as shown
  std::string map;   // E1M1, MAP07, ...
  std::string seed;  // empty where unknown
};

// The layout, in pixels: drawing i's map area is the square of kArea pixels
// whose top left corner is (kMargin + i * (kArea + kMargin), kTop). The
// bounding box of every drawing's lines and things, grown by kPad map units
// on each side, is scaled by one factor for all drawings to fit that square
// and centred in it; map y grows upwards, the picture's downwards.
inline constexpr int kArea = 640;
inline constexpr int kMargin = 24;
inline constexpr int kTop = 56;
inline constexpr int kPad = 32;

// How map coordinates become the picture's.
struct MapToPicture {
  double scale = 1;
  double min_x = 0, max_y = 0;   // the padded box's left and top in map units
  double off_x = 0, off_y = 0;   // where that corner lands in drawing 0
  double x(double mx, int drawing) const { return off_x + drawing * (kArea + kMargin) + (mx - min_x) * scale; }
  double y(double my) const { return off_y + (max_y - my) * scale; }
};
MapToPicture picture_transform(const std::vector<Drawing>& drawings);

// The SVG of the drawings side by side. A standalone picture is a whole SVG
// file with its own style; otherwise an <svg> element to stand inside the
// report's HTML, styled by picture_css().
std::string map_svg(const PictureTitle& title, const std::vector<Drawing>& drawings, bool standalone);
// The style sheet the symbols and lines of map_svg take their colours from.
std::string picture_css();

// Text as it may stand in XML: &, <, >, " and ' escaped; control characters
// and bytes that are no UTF-8 become '?'.
std::string xml_text(const std::string& text);

}  // namespace mxl
