/*
 * Turns map drawings into SVG by appending to one string. map_svg fits one transform over the
 * drawings and counts their things by kind, then writes the heading, each drawing's lines, things
 * and count table, and last the line legend. A Part becomes a kind in thing_kind, and the kind
 * picks its row of kStyles, so symbols, counts and style sheet agree. Elements carry class names
 * instead of colours, so a picture that is not standalone needs picture_css() in the page around
 * it. Nothing is kept between calls.
 */
#include "picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/catalogue.h"
#include "engine/thingsize.h"

namespace mxl {

namespace {

// A row is found by the number of its ThingKind, so the rows of kStyles must stay in the order of
// that enum. The label is escaped when written, but css and colour go into the markup and the
// style sheet as they are.
struct KindStyle {
  const char* label;
  const char* css;
  const char* colour;
  float min_px;  // the symbol's least radius in pixels, so that a big map stays readable
};

// By ThingKind.
constexpr KindStyle kStyles[kThingKinds] = {
    {"monsters", "monster", "#e8a000", 3.0f},
    {"big monsters", "bigmonster", "#a040c0", 4.0f},
    {"bosses", "boss", "#600080", 6.5f},
    {"weapons", "weapon", "#1f6fd0", 3.0f},
    {"ammunition", "ammo", "#8b5a2b", 2.2f},
    {"health", "health", "#20a040", 2.6f},
    {"armour", "armour", "#10a0a0", 2.6f},
    {"power-ups", "powerup", "#e040a0", 3.0f},
    {"red keys", "key-red", "#e00000", 4.0f},
    {"yellow keys", "key-yellow", "#f0d000", 4.0f},
    {"blue keys", "key-blue", "#0030ff", 4.0f},
    {"player starts", "start", "#00d000", 4.5f},
    {"deathmatch starts", "dmstart", "#80b080", 3.5f},
    {"teleport destinations", "teleport", "#00c8e0", 3.5f},
    {"decorations", "decor", "#909090", 1.8f},
    {"gore", "gore", "#804040", 1.8f},
    {"other things", "other", "#000000", 2.0f},
};

enum class Shape { Circle, Square, Diamond, Triangle };

// Kinds without a case of their own become squares, a new one included. Only triangles show the
// angle a thing faces.
Shape shape_of(ThingKind k) {
  switch (k) {
    case ThingKind::Monster:
    case ThingKind::BigMonster:
    case ThingKind::Boss:
    case ThingKind::Teleport:
      return Shape::Circle;
    case ThingKind::RedKey:
    case ThingKind::YellowKey:
    case ThingKind::BlueKey:
      return Shape::Diamond;
    case ThingKind::PlayerStart:
    case ThingKind::DeathmatchStart:
      return Shape::Triangle;
    default:
      return Shape::Square;
  }
}

const KindStyle& style(ThingKind k) { return kStyles[static_cast<int>(k)]; }

// Numbers of the picture, one decimal, as short as they go.
void num(std::string& out, double v) {
  // 12.34 gives "12.3" and 5.02 gives "5". std::to_chars ignores the locale, so the decimal sign
  // is a point, as SVG needs.
  char buf[32];
  double r = std::round(v * 10) / 10;
  if (r == 0) r = 0;  // no "-0"
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, r == std::floor(r) ? 0 : 1);
  out.append(buf, res.ptr);
}

void attr(std::string& out, const char* name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  num(out, v);
  out += '"';
}

// The first point sets both corners, so the box does not stretch to the origin: x of 1000 and 1200
// gives a width of 200, not 1200. With no point added it stays all zero.
struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool any = false;
  void add(double x, double y) {
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
      return;
    }
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
};

// Kinds that some drawing holds, in legend order.
std::vector<ThingKind> kinds_shown(const std::vector<KindCounts>& counts) {
  std::vector<ThingKind> out;
  for (int k = 0; k < kThingKinds; ++k)
    for (const KindCounts& c : counts)
      if (c[static_cast<size_t>(k)] > 0) {
        out.push_back(static_cast<ThingKind>(k));
        // One drawing with the kind is enough; going on would list the kind once more for each
        // further drawing that has it.
        break;
      }
  return out;
}

constexpr int kRow = 18;  // legend rows

// r is a circle's radius, half a square's side, or the distance from a diamond's centre to its
// corners. angle is in degrees and used for triangles alone.
void symbol(std::string& out, ThingKind kind, double cx, double cy, double r, uint16_t angle, bool misfit) {
  out += "<";
  const Shape shape = shape_of(kind);
  switch (shape) {
    case Shape::Circle:
      out += "circle";
      attr(out, "cx", cx);
      attr(out, "cy", cy);
      attr(out, "r", r);
      break;
    case Shape::Square:
      out += "rect";
      attr(out, "x", cx - r);
      attr(out, "y", cy - r);
      attr(out, "width", 2 * r);
      attr(out, "height", 2 * r);
      break;
    case Shape::Diamond:
    case Shape::Triangle: {
      out += "polygon points=\"";
      if (shape == Shape::Diamond) {
        const double p[4][2] = {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
        for (int i = 0; i < 4; ++i) {
          if (i) out += ' ';
          num(out, p[i][0]);
          out += ',';
          num(out, p[i][1]);
        }
      } else {
        // Pointing the way the thing faces: DOOM's angles turn anticlockwise from east.
        const double a = angle * 3.14159265358979 / 180.0;
        // The nose, 1.3 times as long as the other corners, lies on the facing angle; the two back
        // corners are 2.4 radians (about 137 degrees) to either side of it.
        const double turns[3] = {0, 2.4, -2.4};
        for (int i = 0; i < 3; ++i) {
          if (i) out += ' ';
          const double len = i == 0 ? r * 1.3 : r;
          num(out, cx + len * std::cos(a + turns[i]));
          out += ',';
          // The sine is subtracted because the picture's y grows downwards. With centre (10, 10),
          // r 5 and angle 90 the nose lands at (10, 3.5), pointing up.
          num(out, cy - len * std::sin(a + turns[i]));
        }
      }
      out += '"';
      break;
    }
  }
  out += " class=\"";
  out += style(kind).css;
  if (misfit) out += " misfit";
  out += "\"/>";
}

void text(std::string& out, double x, double y, const std::string& s, const char* cls) {
  out += "<text";
  attr(out, "x", x);
  attr(out, "y", y);
  out += " class=\"";
  out += cls;
  out += "\">";
  out += xml_text(s);
  out += "</text>";
}

}  // namespace

ThingKind thing_kind(uint16_t part) {
  // Keys are told by number before the catalogue is asked, so their colour does not depend on its
  // groups.
  switch (part) {
    case 13:
    case 38:
      return ThingKind::RedKey;
    case 6:
    case 39:
      return ThingKind::YellowKey;
    case 5:
    case 40:
      return ThingKind::BlueKey;
    default:
      break;
  }
  int i = mix::catalogue_index(part);
  if (i < 0) return ThingKind::Other;
  const uint16_t g = mix::catalogue_entry(i).group;
  // The first matching bit decides, so the order of these tests matters: a Part with both the boss
  // and the monster bit is a Boss, and player starts come before everything else.
  if (g & mix::GRP_PLAYER) return ThingKind::PlayerStart;
  if (g & mix::GRP_DMSTART) return ThingKind::DeathmatchStart;
  if (g & mix::GRP_TELEPORT) return ThingKind::Teleport;
  if (g & mix::GRP_BOSS) return ThingKind::Boss;
  if (g & mix::GRP_BIGMONSTER) return ThingKind::BigMonster;
  if (g & mix::GRP_MONSTER) return ThingKind::Monster;
  if (g & mix::GRP_WEAPON) return ThingKind::Weapon;
  if (g & mix::GRP_AMMO) return ThingKind::Ammo;
  if (g & mix::GRP_ARMOUR) return ThingKind::Armour;
  if (g & mix::GRP_HEALTH) return ThingKind::Health;
  if (g & mix::GRP_POWERUP) return ThingKind::PowerUp;
  if (g & mix::GRP_GORE) return ThingKind::Gore;
  if (g & mix::GRP_DECOR) return ThingKind::Decoration;
  return ThingKind::Other;
}

const char* kind_label(ThingKind kind) { return style(kind).label; }
const char* kind_class(ThingKind kind) { return style(kind).css; }
const char* kind_colour(ThingKind kind) { return style(kind).colour; }

KindCounts count_kinds(const std::vector<mix::ThingRec>& things) {
  KindCounts c{};
  for (const mix::ThingRec& t : things) ++c[static_cast<size_t>(thing_kind(t.part))];
  return c;
}

// Lines and things both widen the box, so a thing outside the walls still gets its place within
// the picture. All drawings share the result, which keeps the same map spot at the same place in
// each.
MapToPicture picture_transform(const std::vector<Drawing>& drawings) {
  Box box;
  for (const Drawing& d : drawings) {
    if (d.geometry != nullptr)
      for (const mix::MapLine& l : d.geometry->lines) {
        box.add(l.x1, l.y1);
        box.add(l.x2, l.y2);
      }
    for (const mix::ThingRec& t : d.things) box.add(t.x, t.y);
  }
  MapToPicture m;
  // The padding makes both sides at least 64 units, so the division below is never by zero, even
  // with no drawings or a single thing.
  const double w = box.max_x - box.min_x + 2 * kPad;
  const double h = box.max_y - box.min_y + 2 * kPad;
  // The longer side fills the square. A box of 1216 by 576 units is padded to 1280 by 640, the
  // scale is 0.5, and off_y becomes 56 + (640 - 320) / 2 = 216.
  m.scale = kArea / std::max(w, h);
  m.min_x = box.min_x - kPad;
  m.max_y = box.max_y + kPad;
  m.off_x = kMargin + (kArea - w * m.scale) / 2;
  m.off_y = kTop + (kArea - h * m.scale) / 2;
  return m;
}

// Each selector starts with "svg", so that the sheet leaves the rest of an HTML page alone.
std::string picture_css() {
  std::string css =
      "svg .bg{fill:#ffffff}"
      "svg text{font-family:sans-serif;font-size:13px;fill:#202020}"
      "svg text.title{font-size:18px;font-weight:bold}"
      "svg text.caption{font-size:15px;font-weight:bold}"
      "svg .lines{fill:none;stroke-linecap:round}";
  css += std::string("svg .wall{stroke:") + kWallColour + ";stroke-width:1.5}";
  css += std::string("svg .open{stroke:") + kOpenColour + ";stroke-width:1}";
  css += std::string("svg .impassable{stroke:") + kImpassableColour + ";stroke-width:1.2}";
  css += std::string("svg .blockmon{stroke:") + kBlocksMonstersColour + ";stroke-width:1.5;stroke-dasharray:4 3}";
  for (const KindStyle& s : kStyles) css += std::string("svg .") + s.css + "{fill:" + s.colour + "}";
  // Sets the outline only, so a misfit keeps the fill of its kind.
  css += std::string("svg .misfit{stroke:") + kMisfitColour + ";stroke-width:2}";
  // Must come after the line rules: the selectors weigh the same, so the later stroke width wins
  // and the legend's samples are thicker than the map's lines.
  css += "svg .swatch-line{stroke-width:3}";
  return css;
}

std::string map_svg(const PictureTitle& title, const std::vector<Drawing>& drawings, bool standalone) {
  const MapToPicture m = picture_transform(drawings);
  std::vector<KindCounts> counts;
  for (const Drawing& d : drawings) counts.push_back(count_kinds(d.things));
  const std::vector<ThingKind> shown = kinds_shown(counts);
  // An empty list still gets the width of one drawing, 688 pixels; two drawings take 1352.
  const int n = std::max<int>(1, static_cast<int>(drawings.size()));
  // Rounded up for the two columns: 5 kinds need 3 rows.
  const int legend_rows = static_cast<int>(shown.size() + 1) / 2;
  const int width = kMargin + n * (kArea + kMargin);
  // Has to match the positions used below. With 3 rows it is 836: counts start at 724, the total
  // stands at 782 and the line legend at 820.
  const int height = kTop + kArea + 28 + legend_rows * kRow + 24 + kRow + 16;

  std::string heading = title.map + " of " + title.wad;
  if (!title.seed.empty()) heading += ", seed " + title.seed;

  std::string out;
  size_t things = 0;
  for (const Drawing& d : drawings) things += d.things.size();
  out.reserve(4096 + things * 72);
  // An XML declaration may stand only at the very start of a file, so an embedded picture goes
  // without it.
  if (standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  attr(out, "width", width);
  attr(out, "height", height);
  out += " viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">";
  out += "<title>" + xml_text(heading) + "</title>";
  if (standalone) out += "<style>" + picture_css() + "</style>";
  out += "<rect class=\"bg\" x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\"/>";
  text(out, kMargin, 32, heading, "title");

  for (int i = 0; i < static_cast<int>(drawings.size()); ++i) {
    const Drawing& d = drawings[static_cast<size_t>(i)];
    const double left = kMargin + i * (kArea + kMargin);
    if (!d.caption.empty()) text(out, left, kTop - 8, d.caption, "caption");
    // The map's lines, one path per kind of line.
    if (d.geometry != nullptr) {
      static const char* const kLineClass[4] = {"open", "impassable", "wall", "blockmon"};
      // Later passes paint over earlier ones. A two-sided line that blocks monsters is drawn
      // twice: in its own colour first, then with dashes on top in pass 3.
      for (int pass = 0; pass < 4; ++pass) {
        std::string path;
        for (const mix::MapLine& l : d.geometry->lines) {
          int c;
          if (pass == 3) {
            if (!(l.flags & mix::kLineBlocksMonsters) || l.back < 0) continue;
            c = 3;
          } else {
            // A missing back side is tested first, so a one-sided line counts as a wall whatever
            // its flags say.
            c = l.back < 0 ? 2 : (l.flags & mix::kLineBlocking) ? 1 : 0;
          }
          if (c != pass) continue;
          path += 'M';
          num(path, m.x(l.x1, i));
          path += ' ';
          num(path, m.y(l.y1));
          path += 'L';
          num(path, m.x(l.x2, i));
          path += ' ';
          num(path, m.y(l.y2));
        }
        if (path.empty()) continue;
        out += "<path class=\"lines ";
        out += kLineClass[pass];
        out += "\" d=\"";
        out += path;
        out += "\"/>";
      }
    }
    // The things, the ones that block drawn last so that pickups under them show.
    out += "<g class=\"things\">";
    for (int layer = 0; layer < 2; ++layer)
      for (size_t t = 0; t < d.things.size(); ++t) {
        const mix::ThingRec& r = d.things[t];
        const ThingKind kind = thing_kind(r.part);
        const mix::ThingSize* size = mix::thing_size(r.part);
        // A Part without a size entry counts as not blocking and goes into the first layer.
        const bool blocks = size != nullptr && size->blocks != mix::Blocks::Nothing;
        if (blocks != (layer == 1)) continue;
        // Without a size entry the radius is taken as 16 units. At scale 0.1 a monster of radius
        // 20 would be 2 pixels and is raised to 3; at 0.5 it is drawn at 10.
        double rpx = std::max<double>(style(kind).min_px, (size != nullptr ? size->radius : 16) * m.scale);
        // A boss thus never gets smaller than 10.4 pixels.
        if (kind == ThingKind::Boss) rpx = std::max(rpx, 1.6 * style(kind).min_px);
        // misfit runs parallel to things and may be shorter or empty; things beyond its end are
        // drawn as fitting.
        const bool misfit = t < d.misfit.size() && d.misfit[t];
        symbol(out, kind, m.x(r.x, i), m.y(r.y), rpx, r.rot, misfit);
      }
    out += "</g>";

    // Counts by kind, in two columns.
    double y = kTop + kArea + 24;
    if (!d.note.empty()) text(out, left, kTop + kArea + 14, d.note, "note");
    uint32_t total = 0;
    for (uint32_t c : counts[static_cast<size_t>(i)]) total += c;
    y += 4;
    // The kinds come from all drawings together, so the tables line up side by side and a kind
    // missing from this drawing shows 0.
    for (size_t s = 0; s < shown.size(); ++s) {
      const double x = left + (s % 2 == 0 ? 0 : kArea / 2);
      const double row = y + static_cast<double>(s / 2) * kRow;
      // The angle of 90 makes the triangles of the starts point up.
      symbol(out, shown[s], x + 6, row - 4, 5, 90, false);
      text(out, x + 18, row, std::string(kind_label(shown[s])) + ": " +
                                 std::to_string(counts[static_cast<size_t>(i)][static_cast<size_t>(shown[s])]),
           "count");
    }
    text(out, left, y + legend_rows * kRow + 4, std::to_string(total) + " things", "count");
  }

  // What the lines and the red outline mean.
  const double ly = height - 16;
  const struct {
    const char* cls;
    const char* label;
  } line_legend[] = {{"wall", "one-sided line"},
                     {"open", "two-sided line"},
                     {"impassable", "impassable line"},
                     {"blockmon", "blocks monsters"}};
  double x = kMargin;
  for (const auto& l : line_legend) {
    // The sample takes the same class as the map's lines, so colour and dashes follow picture_css.
    out += "<path class=\"lines swatch-line " + std::string(l.cls) + "\" d=\"M";
    num(out, x);
    out += ' ';
    num(out, ly - 4);
    out += "h22\"/>";
    text(out, x + 28, ly, l.label, "legend");
    x += 150;
  }
  // Written out here because symbol() would draw Other as a square.
  out += "<circle";
  attr(out, "cx", x + 8);
  attr(out, "cy", ly - 4);
  out += " r=\"5\" class=\"other misfit\"/>";
  text(out, x + 20, ly, "does not fit where it stands", "legend");
  out += "</svg>\n";
  return out;
}

std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Read as unsigned, since a plain char may be signed and the comparisons with 0x80 and above
  // would then fail.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // Tabs and line breaks are control characters too and become '?'.
        default: out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence goes through; anything else is a '?'.
    size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    // After E0 a second byte below A0 would be an overlong form; after ED one from A0 up would be
    // a surrogate.
    if (ok && len == 3 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))) ok = false;
    // Likewise F0 with a second byte below 90 is overlong, and F4 with one from 90 up lies beyond
    // U+10FFFF.
    if (ok && len == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))) ok = false;
    if (!ok) {
      out += '?';
      // Only one byte is given up, so reading resumes at the next: C3 41 becomes "?A", and the A
      // is kept.
      ++i;
      continue;
    }
    out.append(text, i, len);
    i += len;
  }
  return out;
}

}  // namespace mxl
