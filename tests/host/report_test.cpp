// The report on paper and in files: lengths with their unit's decimals and
// never a negative zero; CSV rows that keep their columns whatever the
// names hold; text made harmless for the terminal and for XML; SVG pages of
// one printable size with nothing past their edges, however many points
// and however long their names; the features' checks and verdicts in the
// table; the status line's text.
#include "host/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "host/progress.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace host {
namespace {

// The nominal lies at z = 0 with the vector along +z and a tip radius of 1, so the measured z is
// that of the ball's centre and the deviation is z_measured - 1. A z of 1.0025 reads as +0.0025,
// and 0.98 as -0.0200.
MeasuredPoint point(const std::string& name, double z_measured, bool measured = true) {
  MeasuredPoint p;
  p.name = name;
  p.line = 7;
  p.nominal = CPoint3(20, 20, 0);
  p.vector = CPoint3(0, 0, 1);
  p.radius = 1;
  p.measured = CPoint3(20, 20, z_measured);
  p.measured_ok = measured;
  return p;
}

// A fitted circle of diameter 40.001 that has not been judged, so it carries no verdict;
// judged_bore and the sphere rows start from it.
FeatureResult bore() {
  FeatureResult f;
  f.name = "bore";
  f.kind = "circle";
  f.line = 9;
  f.points = 4;
  f.status = FitStatus::kOk;
  f.centre = CPoint3(60, 75, -20);
  f.direction = CPoint3(0, 0, 1);
  f.radius = 20.0005;
  f.rms = 0.0001;
  f.peak_to_valley = 0.0002;
  return f;
}

FeatureResult judged_bore(double nominal_diameter) {
  FeatureResult f = bore();
  FeatureTolerances t;
  t.diameter = nominal_diameter;
  t.size_tol = 0.005;
  // Writes the checks and the verdict into f, so the fitted values must be set first.
  judge_feature(f, t);
  return f;
}

ReportInfo info(const std::string& unit = "mm") {
  ReportInfo i;
  i.program = "demo.prg";
  i.date = "2026-12-18 21:00 UTC";
  i.unit = unit;
  // About the same physical width in either unit: 0.0004 inch is 0.01016 mm.
  i.tolerance = unit == "inch" ? 0.0004 : 0.01;
  i.machine = "CMM1";
  i.probe = "PROBE1";
  i.tip = "T1";
  i.tip_diameter = 2;
  return i;
}

// The fields of each CSV record (RFC 4180: quoted fields, "" inside).
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // Starts with one record holding one empty field, so rows.back().back() exists before the first
  // character is read.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field stands for one quote; the second is skipped here, or
      // it would be read as the end of the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Commas and line ends inside quotes land here as plain text, which keeps a name like
        // 'a,b' in one column.
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      // A carriage return outside quotes would stay in its field, so the exact comparisons of last
      // columns also hold the rows to plain newline endings.
      rows.back().back() += c;
    }
  }
  // The newline that ends the last record has already opened an empty one, which is dropped so
  // that the row counts are exact.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// A figure such as "-0.0000" (std::regex: gtest's own on Windows is too
// simple for it).
bool has_negative_zero(const std::string& text) {
  // The zeros must be followed by something other than a digit or by the end, so '-0.0000' matches
  // and the true value '-0.00001' does not.
  return std::regex_search(text, std::regex("-0\\.0+([^0-9]|$)"));
}

// Four decimals for mm and five for inch. The sign has to be decided after rounding: -0.00001 mm
// rounds to zero and prints '0.0000', or '+0.0000' where a sign is asked for.
TEST(ReportText, LengthsHaveTheirUnitsDecimalsAndNoNegativeZero) {
  struct Case {
    double v;
    const char* unit;
    bool sign;
    const char* want;
  } cases[] = {{0.00123, "inch", false, "0.00123"},   {0.00123, "mm", false, "0.0012"},
               {-0.00001, "mm", false, "0.0000"},     {-0.00001, "mm", true, "+0.0000"},
               {-0.000004, "inch", true, "+0.00000"}, {-0.0, "mm", false, "0.0000"},
               {-1.5, "mm", true, "-1.5000"},         {2.0, "inch", true, "+2.00000"}};
  for (const auto& c : cases)
    EXPECT_EQ(length_text(c.v, c.unit, c.sign), c.want) << c.v << " " << c.unit;
  // Milliseconds in, seconds out, without trailing zeros.
  EXPECT_EQ(seconds_text(900), "0.9");
  EXPECT_EQ(seconds_text(60000), "60");
  EXPECT_EQ(seconds_text(1), "0.001");
  EXPECT_EQ(seconds_text(1500), "1.5");
}

// The y of -0.000001 rounds to zero at five decimals and must lose its sign, while the second
// point's deviation, 0.99999 - 1, must keep it as -0.00001.
TEST(ReportText, InchTableShowsFiveDecimalsAndTheUnitWithoutNegativeZeros) {
  MeasuredPoint p = point("top-1", 1.00003);
  p.nominal = CPoint3(0.8, -0.000001, 0);
  p.measured = CPoint3(0.8, -0.000001, 1.00003);
  std::string table = report_table({p, point("top-2", 0.99999)}, {}, "inch");
  EXPECT_THAT(table, HasSubstr("+0.00003"));
  EXPECT_THAT(table, HasSubstr("-0.00001"));
  EXPECT_THAT(table, HasSubstr("deviation (inch)"));
  EXPECT_THAT(table, HasSubstr("(inch)\n"));
  EXPECT_FALSE(has_negative_zero(table)) << table;
  std::string csv = report_csv({p}, "inch");
  EXPECT_FALSE(has_negative_zero(csv)) << csv;
}

TEST(ReportText, TerminalAndXmlTextShowControlCharacters) {
  // Newline and tab pass to the terminal, but in XML text a newline is shown as \x0A. Valid UTF-8
  // letters stay, and a C1 control or a broken sequence is shown byte by byte. The C1 literal is
  // split before '2J' because a hex escape takes in the hex digits that follow it.
  struct Case {
    std::string in, terminal, xml;
  } cases[] = {
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07", "\\x1B]0;title\\x07"},
      {"line\nnext\ttab", "line\nnext\ttab", "line\\x0Anext\ttab"},
      {"\r\x7f", "\\x0D\\x7F", "\\x0D\\x7F"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J", "\\xC2\\x9B2J"},  // C1 CSI
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"\xff\xc3", "\\xFF\\xC3", "\\xFF\\xC3"},
      {"\xef\xbf\xbe", "\\xEF\\xBF\\xBE", "\\xEF\\xBF\\xBE"},  // U+FFFE
      {"<a & \"b\">", "<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_text(c.in), c.terminal) << c.in;
    EXPECT_EQ(xml_text(c.in), c.xml) << c.in;
  }
}

// A name starting with =, +, -, @, tab or carriage return gets a leading apostrophe, so a
// spreadsheet shows it as text instead of evaluating it.
TEST(ReportFiles, CsvFieldsAreQuotedAndFormulasNeutralised) {
  struct Case {
    const char* name;
    const char* field;  // as a spreadsheet reads it
  } cases[] = {{"top-1", "top-1"},          {"a,b", "a,b"},  {"say \"hi\"", "say \"hi\""},
               {"=cmd|calc", "'=cmd|calc"}, {"+1", "'+1"},   {"-2", "'-2"},
               {"@SUM(A1)", "'@SUM(A1)"},   {"\tx", "'\tx"}, {"\rx", "'\rx"},
               {"two\nlines", "two\nlines"}};
  std::vector<MeasuredPoint> points;
  for (const auto& c : cases) points.push_back(point(c.name, 1.0025));
  points.push_back(point("not-measured", 0, false));
  auto rows = parse_csv(report_csv(points, "mm"));
  // One header and one record per point: a name with a line break inside must not add a record.
  ASSERT_EQ(rows.size(), points.size() + 1);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), rows[0].size()) << i;
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rows[i + 1][0], cases[i].field);
  EXPECT_EQ(rows[0][0], "name");
  EXPECT_EQ(rows[0].back(), "deviation_mm");
  EXPECT_EQ(rows[1].back(), "0.002500");
  // A point that was not measured leaves its deviation blank, since a 0 would read as a perfect
  // result.
  EXPECT_EQ(rows.back().back(), "");
}

TEST(ReportFiles, FeatureRowsKeepTheirColumnsWithAndWithoutAFit) {
  // No status is set here, so the row shows the default, which is written as 'underdetermined'.
  FeatureResult bad;
  bad.name = "=flat,1";
  bad.kind = "plane";
  bad.line = 3;
  bad.points = 2;
  FeatureResult sphere = bore();
  sphere.kind = "sphere";
  auto rows = parse_csv(features_csv({judged_bore(40.0), judged_bore(40.1), bad, sphere}, "mm"));
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& r : rows) EXPECT_EQ(r.size(), rows[0].size());
  // Finds a column by its header, so these checks do not depend on the order of the columns.
  auto column = [&](const std::string& name) {
    return static_cast<size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  EXPECT_EQ(rows[1][column("diameter_mm")], "40.001000");
  EXPECT_EQ(rows[1][column("verdict")], "pass");
  EXPECT_EQ(rows[2][column("verdict")], "fail");
  EXPECT_EQ(rows[2][column("size_deviation_mm")], "-0.099000");
  EXPECT_EQ(rows[2][column("size_tol_mm")], "0.005000");
  EXPECT_EQ(rows[3][0], "'=flat,1");
  EXPECT_EQ(rows[3][column("status")], "underdetermined");
  EXPECT_EQ(rows[3][column("verdict")], "");
  EXPECT_EQ(rows[4][column("i")], "");  // a sphere has no direction
}

TEST(ReportTable, FeaturesWithTheirChecksAndVerdicts) {
  EXPECT_EQ(summarise({point("a", 0, false)}).measured, 0);
  // With nothing measured there is nothing to average, so the table says so in words.
  EXPECT_THAT(report_table({point("a", 0, false)}, {}, "mm"),
              HasSubstr("0 of 1 points measured; no deviation statistics\n"));
  // The unjudged bore's line ends right after its peak to valley, while a judged one goes on with
  // a verdict and a line for each check.
  std::string table = report_table({}, {bore(), judged_bore(40.0), judged_bore(40.1)}, "mm");
  EXPECT_THAT(table,
              HasSubstr("feature bore (circle, line 9, 4 points): centre 60.0000 75.0000 -20.0000 "
                        "mm, diameter 40.0010 mm, radius 20.0005 mm, axis 0.000000 0.000000 "
                        "1.000000, form RMS 0.0001 mm, peak to valley 0.0002 mm\n"));
  EXPECT_THAT(table, HasSubstr("peak to valley 0.0002 mm; pass\n  diameter: nominal 40.0000 mm, "
                               "actual 40.0010 mm, deviation +0.0010 mm, tolerance +/-0.0050 "
                               "mm: pass\n"));
  EXPECT_THAT(table, HasSubstr("deviation -0.0990 mm, tolerance +/-0.0050 mm: FAIL\n"));
  // The unjudged feature counts in the total of 3 but in neither verdict.
  EXPECT_THAT(table, HasSubstr("2 of 3 features judged against their nominals: 1 pass, 1 fail\n"));
}

// The extent of every <text> of a page, from its x, its anchor and its
// characters at the monospaced advance, must lie on the page; no text is
// turned.
void expect_text_on_page(const std::string& svg) {
  // Four drawing units to the millimetre: 210 by 279 mm gives the 840 by 1116 of the viewBox.
  const double page_w = kPageWidthMm * 4, page_h = kPageHeightMm * 4;
  EXPECT_THAT(svg, HasSubstr("width=\"210mm\" height=\"279mm\" viewBox=\"0 0 840 1116\""));
  EXPECT_THAT(svg, Not(HasSubstr("rotate")));
  std::regex text_re("<text x=\"(-?[0-9.]+)\" y=\"(-?[0-9.]+)\"([^>]*)>([^<]*)</text>");
  int texts = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), text_re), end; it != end; ++it) {
    ++texts;
    double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    std::string attrs = (*it)[3], content = (*it)[4];
    // An entity such as &lt; is drawn as one character, so it is reduced to one before the count.
    content = std::regex_replace(content, std::regex("&[a-z#0-9]+;"), "_");
    size_t chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte letter counts once.
    for (unsigned char c : content)
      if ((c & 0xC0) != 0x80) ++chars;
    std::smatch size;
    double font = std::regex_search(attrs, size, std::regex("font-size=\"([0-9.]+)\""))
                      ? std::stod(size[1])
                      : 12;
    // Takes 0.61 of the font size per character: 22 characters at size 12 come to about 161 units.
    double w = static_cast<double>(chars) * font * 0.61;
    // x is the right edge of text anchored at its end, the centre for the middle anchor, and
    // otherwise the left edge.
    double left = attrs.find("\"end\"") != std::string::npos      ? x - w
                  : attrs.find("\"middle\"") != std::string::npos ? x - w / 2
                                                                  : x;
    EXPECT_GE(left, 0) << content;
    EXPECT_LE(left + w, page_w) << content;
    EXPECT_GT(y, 0) << content;
    EXPECT_LE(y, page_h) << content;
  }
  EXPECT_GT(texts, 0);
  // Every text of the page was measured: none is left out for a form the
  // pattern does not read.
  int all_texts = 0;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1))
    ++all_texts;
  EXPECT_EQ(texts, all_texts);
}

TEST(ReportSvg, OnePageNamesTheRunAndShowsEveryValue) {
  // With the tolerance of 0.01 from info(), +0.0025 is in and -0.0200 is out; the third point has
  // no measurement at all.
  std::vector<std::string> pages =
      report_svg({point("top-1", 1.0025), point("top-2", 0.98), point("gone", 0, false)},
                 {judged_bore(40.0), judged_bore(40.1)}, info());
  ASSERT_EQ(pages.size(), 1u);
  const std::string& svg = pages[0];
  expect_text_on_page(svg);
  EXPECT_THAT(svg, HasSubstr(">Measurement report: demo.prg</text>"));
  EXPECT_THAT(svg, HasSubstr(">2026-12-18 21:00 UTC; machine CMM1; probe PROBE1, tip T1 "
                             "(diameter 2.0000 mm)</text>"));
  EXPECT_THAT(svg, HasSubstr(">unit mm; tolerance +/-0.0100 mm; page 1 of 1</text>"));
  EXPECT_THAT(svg, HasSubstr(">+0.0025</text>"));
  EXPECT_THAT(svg, HasSubstr(">-0.0200</text>"));
  EXPECT_THAT(svg, HasSubstr(">not measured</text>"));
  // The point outside the tolerance is marked in words as well as in red.
  EXPECT_THAT(svg, HasSubstr(" fill=\"#d53a3a\">out</text>"));
  EXPECT_THAT(svg, HasSubstr(">Features (mm)</text>"));
  EXPECT_THAT(svg, HasSubstr(">bore (circle, line 9, 4 points): pass</text>"));
  EXPECT_THAT(svg, HasSubstr("font-weight=\"bold\" fill=\"#d53a3a\">bore (circle, line 9, 4 "
                             "points): fail</text>"));
  EXPECT_THAT(svg, HasSubstr(" fill=\"#d53a3a\">diameter: nominal 40.1000 mm, actual 40.0010 mm, "
                             "deviation -0.0990 mm"));
  EXPECT_THAT(svg, HasSubstr(" fill=\"#d53a3a\">FAIL</text>"));
}

TEST(ReportSvg, ManyPointsAndLongNamesGoOntoPagesWithNothingCut) {
  std::vector<MeasuredPoint> points;
  for (int i = 1; i <= 300; ++i) points.push_back(point("grid-" + std::to_string(i), 1.0001));
  const std::string long_name(70, 'n');
  // Indices 6 and 7 are grid-7 and grid-8, which is why the search for names below leaves out 7
  // and 8.
  points[6].name = long_name;
  points[7].name = "bad\x01name";
  std::vector<FeatureResult> features(12, judged_bore(40.0));
  std::vector<std::string> pages = report_svg(points, features, info("inch"));
  ASSERT_GE(pages.size(), 6u);
  std::string all;
  for (size_t n = 0; n < pages.size(); ++n) {
    expect_text_on_page(pages[n]);
    EXPECT_THAT(pages[n], HasSubstr(">Measurement report: demo.prg</text>"));
    EXPECT_THAT(pages[n], HasSubstr("; page " + std::to_string(n + 1) + " of " +
                                    std::to_string(pages.size()) + "</text>"));
    // A page after the first has to repeat the heading of the table it carries on, or its columns
    // would stand without a title.
    if (n > 0) {
      EXPECT_TRUE(pages[n].find(">Points (continued)<") != std::string::npos ||
                  pages[n].find(">Features (inch) (continued)<") != std::string::npos)
          << "page " << n + 1;
    }
    // Characters XML 1.0 cannot hold never reach the page.
    EXPECT_EQ(pages[n].find('\x01'), std::string::npos);
    all += pages[n];
  }
  for (int i = 1; i <= 300; ++i) {
    if (i == 7 || i == 8) continue;
    std::string name = ">grid-" + std::to_string(i) + "</text>";
    ASSERT_NE(all.find(name), std::string::npos) << name;
    // First and last match being the same place proves the row was not printed again after a page
    // break. The '>' and '</text>' around the name keep grid-1 from matching grid-10.
    EXPECT_EQ(all.find(name), all.rfind(name)) << name;
  }
  // The long name is wrapped, all of it shown; the control character shown.
  EXPECT_THAT(all, HasSubstr(">" + long_name.substr(0, 22) + "</text>"));
  // Wrapped at 22 characters, the 70 fall into pieces starting at 0, 22, 44 and 66, the last of
  // them four long.
  EXPECT_THAT(all, HasSubstr(">" + long_name.substr(66) + "</text>"));
  EXPECT_THAT(all, HasSubstr(">bad\\x01name</text>"));
  EXPECT_THAT(all, HasSubstr(">+0.00010</text>"));
  size_t judged = 0;
  for (size_t at = all.find("points): pass</text>"); at != std::string::npos;
       at = all.find("points): pass</text>", at + 1))
    ++judged;
  // Each heading appears exactly once, even where the features run over a page break.
  EXPECT_EQ(judged, features.size());
}

TEST(StatusLine, NamesTheLineTheTimeThePointsAndWhatIsLeft) {
  EXPECT_EQ(Progress::text(1, 48, 0, 0.2), "line 1 of 48, 0:00 elapsed, 0 points");
  EXPECT_EQ(Progress::text(13, 48, 1, 12.0),
            "line 13 of 48, 0:12 elapsed, 1 point, about 0:36 left");
  EXPECT_EQ(Progress::text(48, 48, 20, 3700.0),
            "line 48 of 48, 1:01:40 elapsed, 20 points, about 1:19 left");
}

}  // namespace
}  // namespace host
