// The pictures as a browser shows them: headless Chromium takes screenshots,
// and the pixels are looked at where the lines and things must be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tools/mxl/picture.h"
#include "picture_fixture.h"

namespace {

using namespace pictest;

// Runs headless Chromium on pictures that the mxl program has written and checks the colours at
// chosen pixels. A test runs mxl in a scratch directory and hands the result to screenshot, which
// finds the browser, converts its PNG to PPM and loads that into an Image. The first test turns
// known map coordinates into pixels and looks there; the second counts pixels of given colours,
// which does not depend on the layout. Both stop at once when chromium returns an empty path.
struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Skips the first character, the '#', without looking at it, so hex must not be empty. "#102030"
// is read as 0x102030 and gives r 16, g 32, b 48.
Rgb colour_of(const char* hex) {
  unsigned v = static_cast<unsigned>(std::strtoul(hex + 1, nullptr, 16));
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

// Compares channel by channel with the bound included: at the default of 40, 215 matches 255 and
// 214 does not.
bool near(Rgb a, Rgb b, int tolerance = 40) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A screenshot as plain pixels (ImageMagick turns the PNG into a PPM).
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    // Rows run from the top with three bytes a pixel: at width 10, (2, 1) starts at (10 + 2) * 3 =
    // 36. No bounds are checked, so callers must keep x and y inside the image.
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool any_near(int x, int y, int radius, Rgb c) const {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        int px = x + dx, py = y + dy;
        // The bounds come first, because at would read outside rgb where the square crosses the
        // image's edge.
        if (px >= 0 && py >= 0 && px < width && py < height && near(at(px, py), c)) return true;
      }
    return false;
  }
  size_t count(Rgb c, int tolerance = 12) const {
    size_t n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += near(at(x, y), c, tolerance);
    return n;
  }
};

bool load_ppm(const std::string& path, Image& img) {
  std::vector<uint8_t> b = mixtest::read_file(path);
  std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
  int maxval = 0, used = 0;
  // %n stores the number of characters read but is not counted in the result, so 3 means that all
  // three numbers were found. A maxval of 255 means one byte per channel, which the size below
  // relies on.
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxval, &used) != 3 || maxval != 255)
    return false;
  // One whitespace byte ends a PPM header: for "P6\n420 2400\n255\n" used is 15 and the pixels
  // start at 16.
  size_t start = static_cast<size_t>(used) + 1;
  size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3;
  if (b.size() < start + n) return false;
  img.rgb.assign(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(start + n));
  return true;
}

// Chromium from the setting MIXLOT_CHROMIUM, else the first on PATH.
std::string chromium() {
  if (const char* c = std::getenv("MIXLOT_CHROMIUM"); c != nullptr && *c) return c;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  // The <= lets an empty last entry be tried: "/a:" gives "/a", then at is 3, the length, and the
  // entry is empty. An empty entry stands for the current directory.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    for (const char* name : {"chromium", "chromium-browser"}) {
      std::string p = (dir.empty() ? "." : dir) + "/" + name;
      if (access(p.c_str(), X_OK) == 0) return p;
    }
    at = end + 1;
  }
  return "";
}

// A screenshot of url at width x height CSS pixels, one device pixel each.
bool screenshot(const std::string& dir, const std::string& url, int width, int height, Image& img) {
  std::string browser = chromium();
  if (browser.empty()) return false;
  std::string args = "--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
                     "--disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 "
                     "--user-data-dir=" + dir + "/profile --window-size=" + std::to_string(width) + "," +
                     std::to_string(height) + " --screenshot=" + dir + "/shot.png ";
  // Chromium refuses to start as root inside its own sandbox.
  if (geteuid() == 0) args += "--no-sandbox ";
  mixtest::RunResult r = mixtest::run_program(dir, browser, args + url);
  if (r.status != 0) {
    ADD_FAILURE() << "chromium: " << r.err;
    return false;
  }
  // -depth 8 gives the maxval of 255 that load_ppm demands. The file names are relative, so this
  // relies on the program running in dir.
  mixtest::RunResult c = mixtest::run_program(dir, "convert", "shot.png -depth 8 shot.ppm");
  if (c.status != 0) {
    ADD_FAILURE() << "convert: " << c.err;
    return false;
  }
  return load_ppm(dir + "/shot.ppm", img);
}

TEST(Browser, AMapPictureShowsItsLinesAndThingsWhereTheyStand) {
  ASSERT_FALSE(chromium().empty()) << "chromium is missing (scripts/setup installs it)";
  mixtest::ScratchDir dir;
  write_fixture_wad(dir.file("DOOM.WAD"));
  ASSERT_EQ(run_mxl(dir.path(), "show --map E1M1 --out e1m1.svg").status, 0);

  mxl::Drawing d;
  mixtest::MapBuilder m = fixture_map();
  mix::MapGeometry g = m.geometry();
  // The drawing holds a pointer, so g must outlive every use of d.
  d.geometry = &g;
  d.things = kThings;
  const mxl::MapToPicture t = mxl::picture_transform({d});
  const int width = mxl::kMargin * 2 + mxl::kArea;
  Image img;
  ASSERT_TRUE(screenshot(dir.path(), "file://" + dir.file("e1m1.svg"), width, 900, img));
  ASSERT_EQ(img.width, width);

  auto px = [&](double mx) { return static_cast<int>(std::lround(t.x(mx, 0))); };
  auto py = [&](double my) { return static_cast<int>(std::lround(t.y(my))); };
  const Rgb white{255, 255, 255};
  // The room's walls, the line that blocks monsters, and nothing between.
  EXPECT_TRUE(img.any_near(px(0), py(512), 1, colour_of(mxl::kWallColour)));
  EXPECT_TRUE(img.any_near(px(1024), py(300), 1, colour_of(mxl::kWallColour)));
  EXPECT_TRUE(img.any_near(px(512), py(250), 1, colour_of(mxl::kBlocksMonstersColour)));
  // (600, 500) lies inside the room, 88 units east of the blocking line and beyond its end at y
  // 400, so the background must show.
  EXPECT_TRUE(near(img.at(px(600), py(500)), white, 8));
  // The things, by their kinds' colours.
  EXPECT_TRUE(near(img.at(px(256), py(256)), colour_of(mxl::kind_colour(mxl::ThingKind::Monster))));
  EXPECT_TRUE(near(img.at(px(768), py(768)), colour_of(mxl::kind_colour(mxl::ThingKind::BlueKey))));
  EXPECT_TRUE(near(img.at(px(800), py(200)), colour_of(mxl::kind_colour(mxl::ThingKind::Weapon))));
  EXPECT_TRUE(near(img.at(px(128), py(896)), colour_of(mxl::kind_colour(mxl::ThingKind::PlayerStart))));
  // The Imp outside every sector is drawn too, ringed in red; the one that
  // fits is not.
  EXPECT_TRUE(near(img.at(px(1500), py(1500)), colour_of(mxl::kind_colour(mxl::ThingKind::Monster))));
  // The centre pixel has the kind's colour, so the ring is looked for in a square of 13 by 13
  // pixels around it.
  EXPECT_TRUE(img.any_near(px(1500), py(1500), 6, colour_of(mxl::kMisfitColour)));
  EXPECT_FALSE(img.any_near(px(256), py(256), 6, colour_of(mxl::kMisfitColour)));
}

TEST(Browser, TheReportOfAFreedoomRunShowsItsMaps) {
  ASSERT_FALSE(chromium().empty()) << "chromium is missing (scripts/setup installs it)";
  const std::string wad = mixtest::freedoom1_path();
  ASSERT_FALSE(wad.empty());
  mixtest::ScratchDir dir;
  mixtest::write_file(dir.file("DOOM.WAD"), mixtest::read_file(wad));
  ASSERT_EQ(run_mxl(dir.path(), "init --out DEFAULT.MXL").status, 0);
  ASSERT_EQ(run_mxl(dir.path(), "randomize --seed 1234").status, 0);
  ASSERT_EQ(run_mxl(dir.path(), "report --before DEFAULT.MXL --seed 1234 --out report.html").status, 0);
  // A phone's width: the pictures shrink to it.
  Image img;
  ASSERT_TRUE(screenshot(dir.path(), "file://" + dir.file("report.html"), 420, 2400, img));
  // The tolerance is small because 0xe8 is 232, only 23 below white: near's default of 40 would
  // count white pixels too.
  EXPECT_GT(img.count({0xe8, 0xe8, 0xe8}, 2), 1000u);  // the table's head
  EXPECT_GT(img.count(colour_of(mxl::kWallColour), 24), 200u);
  EXPECT_GT(img.count(colour_of(mxl::kind_colour(mxl::ThingKind::Monster)), 24), 20u);
  // A desktop's width.
  ASSERT_TRUE(screenshot(dir.path(), "file://" + dir.file("report.html"), 1400, 1800, img));
  EXPECT_GT(img.count(colour_of(mxl::kWallColour), 24), 1000u);
  EXPECT_GT(img.count(colour_of(mxl::kind_colour(mxl::ThingKind::Health)), 24), 20u);
}

}  // namespace
