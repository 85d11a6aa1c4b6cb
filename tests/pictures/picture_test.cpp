// mxl show and mxl report: the pictures as files, parsed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/mxl/picture.h"
#include "picture_fixture.h"

namespace {

using namespace pictest;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Runs the mxl program on small built WADs and on Freedoom's, then checks its exit status, its
// messages and the SVG or HTML it wrote. Pictures are parsed back with tinyxml2: thing_groups
// gives the drawings in document order, so with --before the first group is the old state and the
// second the new one, and count_in counts the marks of a kind by class. Expected positions come
// from picture_transform applied to the same fixture. Several tests keep the bytes of DOOM.WAD and
// compare them later, since drawing must leave the WAD alone.
std::string text_of(const std::string& path) {
  std::vector<uint8_t> b = mixtest::read_file(path);
  return std::string(b.begin(), b.end());
}

// The groups of things of a picture, one per drawing.
std::vector<const XMLElement*> thing_groups(const XMLDocument& doc) {
  std::vector<const XMLElement*> g;
  with_class(doc.RootElement(), "things", g);
  return g;
}

// Counts by class word, so an Imp marked both monster and misfit is counted under each. Whole
// words are matched: "monster" does not find "bigmonster".
size_t count_in(const XMLElement* group, const std::string& cls) {
  std::vector<const XMLElement*> found;
  with_class(group, cls, found);
  return found.size();
}

TEST(Pictures, ShowDrawsTheLinesAndEachThingToScale) {
  mixtest::ScratchDir dir;
  write_fixture_wad(dir.file("DOOM.WAD"));
  std::vector<uint8_t> wad = mixtest::read_file(dir.file("DOOM.WAD"));
  mixtest::RunResult r = run_mxl(dir.path(), "show --map E1M1 --out e1m1.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  // The Imp at x 1010 has a radius of 20 and reaches 1030, past the wall at 1024; the one at
  // (1500, 1500) is in no sector.
  EXPECT_EQ(r.out, "E1M1: 6 things, 2 do not fit; written to e1m1.svg\n");
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), wad);

  XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(dir.file("e1m1.svg").c_str()), tinyxml2::XML_SUCCESS);
  ASSERT_STREQ(doc.RootElement()->Name(), "svg");
  EXPECT_NE(text_of(dir.file("e1m1.svg")).find("<title>E1M1 of DOOM.WAD</title>"), std::string::npos);
  std::vector<const XMLElement*> groups = thing_groups(doc);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(count_in(groups[0], "monster"), 3u);
  EXPECT_EQ(count_in(groups[0], "misfit"), 2u);  // the Imp in the wall, the one outside
  EXPECT_EQ(count_in(groups[0], "key-blue"), 1u);
  EXPECT_EQ(count_in(groups[0], "start"), 1u);
  EXPECT_EQ(count_in(groups[0], "weapon"), 1u);

  // The Imp that fits stands where the layout puts (256, 256).
  mxl::Drawing d;
  mixtest::MapBuilder m = fixture_map();
  mix::MapGeometry g = m.geometry();
  d.geometry = &g;
  d.things = kThings;
  mxl::MapToPicture t = mxl::picture_transform({d});
  // This relies on the things being written in the order of kThings, whose first is the Imp at
  // (256, 256).
  const XMLElement* imp = groups[0]->FirstChildElement("circle");
  ASSERT_NE(imp, nullptr);
  // A coordinate rounded to one decimal is off by at most 0.05, which 0.06 accepts.
  EXPECT_NEAR(imp->DoubleAttribute("cx"), t.x(256, 0), 0.06);
  EXPECT_NEAR(imp->DoubleAttribute("cy"), t.y(256), 0.06);
  // The span is 1500, not the room's 1024: the Imp at (1500, 1500) widens the area to be drawn,
  // and kPad is added on both sides.
  EXPECT_NEAR(t.scale, 640.0 / (1500 + 2 * mxl::kPad), 1e-9);

  // Four walls in one path, the monster-blocking line in another.
  std::vector<const XMLElement*> walls, blockmon;
  with_class(doc.RootElement(), "wall", walls);
  with_class(doc.RootElement(), "blockmon", blockmon);
  ASSERT_GE(walls.size(), 1u);
  std::string d_attr = walls[0]->Attribute("d");
  // Each M starts a new stroke, so four of them are four separate walls in one path.
  EXPECT_EQ(std::count(d_attr.begin(), d_attr.end(), 'M'), 4);
  ASSERT_GE(blockmon.size(), 1u);
  EXPECT_EQ(std::string(blockmon[0]->Attribute("d")).find('M'), 0u);
}

TEST(Pictures, BeforeIsAWadOrAHugeFileAndATinyFileIsRefused) {
  mixtest::ScratchDir dir;
  write_fixture_wad(dir.file("DOOM.WAD"));
  // This copy stands for the old state, so it must be written before randomize changes DOOM.WAD.
  // HUGE.MXL is made by init before that step for the same reason.
  write_fixture_wad(dir.file("ORIG.WAD"));
  ASSERT_EQ(run_mxl(dir.path(), "init --out HUGE.MXL").status, 0);
  ASSERT_EQ(run_mxl(dir.path(), "init --tiny --out TINY.MXL").status, 0);
  ASSERT_EQ(run_mxl(dir.path(), "randomize --default HUGE.MXL --seed 7").status, 0);
  // Read after randomize, so the comparison at the end covers the show runs alone.
  std::vector<uint8_t> wad = mixtest::read_file(dir.file("DOOM.WAD"));
  for (const char* before : {"ORIG.WAD", "HUGE.MXL"}) {
    SCOPED_TRACE(before);
    mixtest::RunResult r = run_mxl(dir.path(), std::string("show --map 1 --seed 7 --out b.svg --before ") + before);
    ASSERT_EQ(r.status, 0) << r.err;
    XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(dir.file("b.svg").c_str()), tinyxml2::XML_SUCCESS);
    std::vector<const XMLElement*> groups = thing_groups(doc);
    ASSERT_EQ(groups.size(), 2u);
    // As it was: the fixture's things, in order.
    size_t i = 0;
    // Counts direct children only: a thing is one child of its group, so 6 are expected.
    for (const XMLElement* e = groups[0]->FirstChildElement(); e; e = e->NextSiblingElement()) ++i;
    EXPECT_EQ(i, kThings.size());
    EXPECT_EQ(count_in(groups[0], "key-blue"), 1u);
    EXPECT_EQ(count_in(groups[0], "monster"), 3u);
    // The key and the start are protected: they stay in the picture after.
    EXPECT_EQ(count_in(groups[1], "key-blue"), 1u);
    EXPECT_EQ(count_in(groups[1], "start"), 1u);
    std::string svg = text_of(dir.file("b.svg"));
    EXPECT_NE(svg.find("E1M1 of DOOM.WAD, seed 7"), std::string::npos);
    EXPECT_NE(svg.find(">As it was<"), std::string::npos);
    EXPECT_NE(svg.find(">As it is<"), std::string::npos);
    EXPECT_NE(r.out.find("records changed"), std::string::npos);
  }
  mixtest::RunResult tiny = run_mxl(dir.path(), "show --map 1 --out c.svg --before TINY.MXL");
  EXPECT_EQ(tiny.status, 1);
  EXPECT_NE(tiny.err.find("TINY"), std::string::npos) << tiny.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("c.svg")));
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), wad);
}

TEST(Pictures, BadRequestsWriteNothingAndNeverTheInputs) {
  mixtest::ScratchDir dir;
  write_fixture_wad(dir.file("DOOM.WAD"));
  write_fixture_wad(dir.file("OTHER.WAD"), 2);
  std::vector<uint8_t> wad = mixtest::read_file(dir.file("DOOM.WAD"));
  // Status 2 goes with a request refused for its arguments, 1 with a map or file that does not
  // serve. ./DOOM.WAD must be known as the input under another spelling, and the WAD given to
  // --before is protected like the one drawn. OTHER.WAD is built with two maps against one in
  // DOOM.WAD, which gives the "has 2 maps" cases.
  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"show --map E1M1 --out DOOM.WAD", 2, "drawn from"},
      {"show --map E1M1 --out ./DOOM.WAD", 2, "drawn from"},
      {"show --map E1M1 --wad OTHER.WAD --before DOOM.WAD --out DOOM.WAD", 2, "drawn from"},
      {"report --out DOOM.WAD", 2, "drawn from"},
      {"show --map E1M1 --out=", 2, "--out"},
      {"show --out x.svg", 2, "--map"},
      {"show --map E9M9 --out x.svg", 1, "no map E9M9"},
      {"show --map E1M1 --out x.svg --seed 12345", 2, "--seed"},
      {"show --map E1M1 --out x.svg --before NONE.WAD", 1, "cannot open"},
      {"show --map E1M1 --out x.svg --before OTHER.WAD", 1, "has 2 maps"},
      {"report --out x.html --before OTHER.WAD", 1, "has 2 maps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    mixtest::RunResult r = run_mxl(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The cases share one directory, so an output left by one would make the later ones fail too.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.svg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.html")));
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), wad);
  }
}

TEST(Pictures, TextFromTheWadIsEscapedForXml) {
  // Each byte that is not valid UTF-8 becomes one ?: \xff never starts a character and the final
  // \xc3 lacks its second byte, so "bad\xff\xc3" ends in two. The controls 0x1b and 0x07 are not
  // allowed in XML 1.0 and are replaced too, while the valid pair \xc3\xa9 passes unchanged.
  const struct {
    std::string in, out;
  } cases[] = {
      {"E1M1", "E1M1"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"\x1b]2;x\x07", "?]2;x?"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff\xc3", "bad??"},
      {"\xed\xa0\x80", "???"},  // a surrogate is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(mxl::xml_text(c.in), c.out) << c.in;
}

TEST(Pictures, AMapWithoutUsableLinesStillDrawsItsThings) {
  mixtest::ScratchDir dir;
  mixtest::WadBuilder w;
  w.map("E1M1", kThings);  // THINGS alone: no lines at all
  w.write(dir.file("DOOM.WAD"));
  mixtest::RunResult r = run_mxl(dir.path(), "show --map E1M1 --out a.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(dir.file("a.svg").c_str()), tinyxml2::XML_SUCCESS);
  std::vector<const XMLElement*> groups = thing_groups(doc);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(count_in(groups[0], "monster"), 3u);
  // Missing lines are no error: the status is 0 and the picture itself carries the reason after
  // this text.
  EXPECT_NE(text_of(dir.file("a.svg")).find("Lines not drawn: "), std::string::npos);
}

TEST(Pictures, ReportIsOnePageWithATableAndTwoPicturesAMap) {
  mixtest::ScratchDir dir;
  write_fixture_wad(dir.file("DOOM.WAD"), 2);
  ASSERT_EQ(run_mxl(dir.path(), "init --out DEFAULT.MXL").status, 0);
  ASSERT_EQ(run_mxl(dir.path(), "randomize --seed 99").status, 0);
  mixtest::RunResult r = run_mxl(dir.path(), "report --before DEFAULT.MXL --seed 99 --out report.html");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 maps; written to report.html\n");
  std::string html = text_of(dir.file("report.html"));
  EXPECT_NE(html.find("<a href=\"#map-E1M1\">E1M1</a>"), std::string::npos);
  EXPECT_NE(html.find("<section id=\"map-E1M2\">"), std::string::npos);
  size_t svgs = 0;
  // Each search starts one past the last hit, so no tag is counted twice. Two maps give two svg
  // elements, one per map rather than one per drawing.
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) ++svgs;
  EXPECT_EQ(svgs, 2u);
  // Self-contained: nothing is fetched from elsewhere.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // The first http: must be where the SVG namespace begins, which is a name and is not fetched. If
  // the page holds neither, both searches give npos and are equal.
  EXPECT_EQ(html.find("http:"), html.find("http://www.w3.org/2000/svg"));
  EXPECT_EQ(html.find("https:"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  // The validator finds neither errors nor warnings.
  mixtest::RunResult tidy = mixtest::run_program(dir.path(), "tidy", "-errors -q report.html");
  // tidy exits with 1 for warnings and 2 for errors, so only 0 passes.
  EXPECT_EQ(tidy.status, 0) << tidy.out << tidy.err;
  // One map alone.
  ASSERT_EQ(run_mxl(dir.path(), "report --map E1M2 --out one.html").status, 0);
  std::string one = text_of(dir.file("one.html"));
  EXPECT_EQ(one.find("map-E1M1"), std::string::npos);
  EXPECT_NE(one.find("<section id=\"map-E1M2\">"), std::string::npos);
}

// Every map of Freedoom's two WADs, drawn after a run.
TEST(Pictures, EveryFreedoomMapGivesAValidPicture) {
  for (const std::string& path : {mixtest::freedoom1_path(), mixtest::freedoom2_path()}) {
    ASSERT_FALSE(path.empty()) << "Freedoom's WADs are missing (scripts/setup installs them)";
    SCOPED_TRACE(path);
    mixtest::ScratchDir dir;
    mixtest::write_file(dir.file("DOOM.WAD"), mixtest::read_file(path));
    // init records the WAD before randomize changes it, so that --before DEFAULT.MXL can draw the
    // old state.
    ASSERT_EQ(run_mxl(dir.path(), "init --out DEFAULT.MXL").status, 0);
    ASSERT_EQ(run_mxl(dir.path(), "randomize --seed 1234").status, 0);
    int maps = 0;
    // The number of maps is not known here: places go up from 1 until mxl says there is no such
    // map. With 32 maps, the run for place 33 ends the loop.
    for (int place = 1;; ++place) {
      mixtest::RunResult r =
          run_mxl(dir.path(), "show --before DEFAULT.MXL --out m.svg --map " + std::to_string(place));
      // This must come before the ASSERT, as the expected end is itself a failing status. Any
      // other failure stops the test.
      if (r.status == 1 && r.err.find("has no map") != std::string::npos) break;
      ASSERT_EQ(r.status, 0) << r.err;
      XMLDocument doc;
      ASSERT_EQ(doc.LoadFile(dir.file("m.svg").c_str()), tinyxml2::XML_SUCCESS) << place;
      std::vector<const XMLElement*> groups = thing_groups(doc);
      ASSERT_EQ(groups.size(), 2u);
      EXPECT_GT(count_in(groups[1], "start"), 0u) << place;
      std::vector<const XMLElement*> walls;
      with_class(doc.RootElement(), "wall", walls);
      EXPECT_FALSE(walls.empty()) << place;
      ++maps;
    }
    // Guards the open loop: without it, a "has no map" at place 1 would pass with nothing drawn.
    EXPECT_GE(maps, 30);
  }
}

}  // namespace

namespace {

// The kind a part is drawn as follows the catalogue of the WAD's kind: DOOM
// II's parts are monsters and items on a DOOM II WAD only.
TEST(Pictures, KindsFollowTheCatalogueOfTheWadsKind) {
  // The same number can change its kind with the marker: 65 is a monster in MAP01 but other in
  // E1M1.
  const struct {
    const char* marker;
    uint16_t part;
    const char* cls;
  } cases[] = {
      {"MAP01", 65, "monster"},   {"MAP01", 66, "bigmonster"}, {"MAP01", 64, "boss"},
      {"MAP01", 82, "weapon"},    {"MAP01", 3001, "monster"},  {"MAP01", 72, "other"},
      {"E1M1", 65, "other"},      {"E1M1", 3003, "boss"},      {"E1M1", 38, "key-red"},
      {"E1M1", 2035, "other"},    {"E1M1", 14, "teleport"},    {"E1M1", 5001, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.marker) + " " + std::to_string(c.part));
    mixtest::ScratchDir dir;
    mixtest::WadBuilder w;
    fixture_map().add_to(w, c.marker, {{256, 256, 0, c.part, 7}});
    w.write(dir.file("DOOM.WAD"));
    // The map is chosen by its place, so one command serves both MAP01 and E1M1.
    ASSERT_EQ(run_mxl(dir.path(), "show --map 1 --out k.svg").status, 0);
    XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(dir.file("k.svg").c_str()), tinyxml2::XML_SUCCESS);
    std::vector<const XMLElement*> groups = thing_groups(doc);
    ASSERT_EQ(groups.size(), 1u);
    const XMLElement* thing = groups[0]->FirstChildElement();
    ASSERT_NE(thing, nullptr);
    // Compares the whole attribute, so a second word such as misfit would fail; the thing stands
    // at (256, 256), clear of the walls.
    EXPECT_STREQ(thing->Attribute("class"), c.cls);
  }
}

}  // namespace

namespace {

// Hexen-format things are read by their own layout; a UDMF map draws with
// a word on why it is empty; a classic file's 30 maps leave the rest with
// no picture before.
TEST(Pictures, EveryMapFormatDrawsAndMapsPastTheFileHaveNoBefore) {
  mixtest::ScratchDir dir;
  mixtest::WadBuilder w;
  // A Hexen record begins with a thing ID and has a height after x and y, so 3001 and 5 are each
  // the sixth value. Read as classic records, the ID would be taken for x and the kinds expected
  // below would not come out.
  w.hexen_map("MAP01", {{5, 256, 256, 0, 90, 3001, 7, 0}, {0, 768, 768, 0, 0, 5, 7, 0}});
  w.udmf_map("MAP02", "namespace = \"zdoom\";\n");
  w.write(dir.file("DOOM.WAD"));
  mixtest::RunResult hexen = run_mxl(dir.path(), "show --map MAP01 --out h.svg");
  ASSERT_EQ(hexen.status, 0) << hexen.err;
  XMLDocument doc;
  ASSERT_EQ(doc.LoadFile(dir.file("h.svg").c_str()), tinyxml2::XML_SUCCESS);
  std::vector<const XMLElement*> groups = thing_groups(doc);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(count_in(groups[0], "monster"), 1u);
  EXPECT_EQ(count_in(groups[0], "key-blue"), 1u);
  mixtest::RunResult udmf = run_mxl(dir.path(), "show --map MAP02 --out u.svg");
  ASSERT_EQ(udmf.status, 0) << udmf.err;
  EXPECT_NE(text_of(dir.file("u.svg")).find("UDMF"), std::string::npos);

  const std::string wad = mixtest::freedoom1_path();
  ASSERT_FALSE(wad.empty());
  // Replaces the WAD that the two pictures above were drawn from, so it must stay after them.
  mixtest::write_file(dir.file("DOOM.WAD"), mixtest::read_file(wad));
  ASSERT_EQ(run_mxl(dir.path(), "init --classic --out DEFAULT.MXL").status, 0);
  mixtest::RunResult r = run_mxl(dir.path(), "report --before DEFAULT.MXL --out r.html");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string html = text_of(dir.file("r.html"));
  // With nine maps to an episode E4M9 is the 36th, past the 30 in the file. It still gets its
  // section, and the table shows a dash where there is nothing to compare with.
  EXPECT_NE(html.find("<section id=\"map-E4M9\">"), std::string::npos);
  EXPECT_NE(html.find("<td>-</td>"), std::string::npos);
  ASSERT_EQ(run_mxl(dir.path(), "show --map E4M9 --before DEFAULT.MXL --out e4m9.svg").status, 0);
}

}  // namespace
