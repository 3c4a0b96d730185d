// The report on paper and in files: the CSV headers name the unit, no
// statistics without measured points, the SVG carries its heading, value
// labels, tolerance ticks and the features; the status line's text.
#include "host/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/progress.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace host {
namespace {

MeasuredPoint point(const char* name, double z_measured, bool measured = true) {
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

TEST(ReportFiles, CsvHeadersNameTheUnit) {
  std::string csv = report_csv({point("top-1", 1.0025), point("top-2", 0, false)}, "inch");
  EXPECT_THAT(csv, StartsWith("name,line,nominal_x_inch,nominal_y_inch,nominal_z_inch,i,j,k,"
                              "tip_radius_inch,measured_x_inch,measured_y_inch,measured_z_inch,"
                              "deviation_inch\n"));
  EXPECT_THAT(csv, HasSubstr("top-1,7,20.000000,20.000000,0.000000,0.000000,0.000000,1.000000,"
                             "1.000000,20.000000,20.000000,1.002500,0.002500\n"));
  EXPECT_THAT(csv, HasSubstr("top-2,7,20.000000,20.000000,0.000000,0.000000,0.000000,1.000000,"
                             "1.000000,,,,\n"));
  FeatureResult bad;
  bad.name = "flat";
  bad.kind = "plane";
  bad.line = 3;
  bad.points = 2;
  EXPECT_EQ(features_csv({bore(), bad}, "mm"),
            "name,kind,line,status,points,centre_x_mm,centre_y_mm,centre_z_mm,i,j,k,diameter_mm,"
            "radius_mm,rms_mm,peak_to_valley_mm\n"
            "bore,circle,9,ok,4,60.000000,75.000000,-20.000000,0.000000,0.000000,1.000000,"
            "40.001000,20.000500,0.000100,0.000200\n"
            "flat,plane,3,underdetermined,2,,,,,,,,,\n");
}

TEST(ReportTable, NoStatisticsWithoutMeasuredPoints) {
  EXPECT_EQ(summarise({point("a", 0, false)}).measured, 0);
  EXPECT_THAT(report_table({point("a", 0, false)}, {}, "mm"),
              HasSubstr("0 of 1 points measured; no deviation statistics\n"));
  EXPECT_THAT(report_table({}, {bore()}, "mm"),
              HasSubstr("feature bore (circle, line 9, 4 points): centre 60.0000 75.0000 -20.0000, "
                        "diameter 40.0010, radius 20.0005, axis 0.000000 0.000000 1.000000, form "
                        "RMS 0.0001, peak to valley 0.0002 (mm)"));
}

TEST(ReportSvg, HeadingValueLabelsToleranceTicksAndFeatures) {
  ReportInfo info{"demo.prg", "2026-12-18 21:00 UTC", "mm", 0.01};
  std::string svg = report_svg({point("top-1", 1.0025), point("top-2", 0.98)}, {bore()}, info);
  EXPECT_THAT(svg, HasSubstr(">Measurement report: demo.prg</text>"));
  EXPECT_THAT(svg, HasSubstr(">2026-12-18 21:00 UTC; unit mm; tolerance &#177;0.0100 mm</text>"));
  // Each bar's value is printed, not only in its tooltip.
  EXPECT_THAT(svg, HasSubstr(">+0.0025</text>"));
  EXPECT_THAT(svg, HasSubstr(">-0.0200</text>"));
  // Ticks at the tolerance's edges.
  EXPECT_THAT(svg, HasSubstr(">+0.0100 tol</text>"));
  EXPECT_THAT(svg, HasSubstr(">-0.0100 tol</text>"));
  // The bar outside the tolerance is red.
  EXPECT_THAT(svg, HasSubstr("fill=\"#d53a3a\"><title>top-2: -0.02000</title>"));
  EXPECT_THAT(svg, HasSubstr(">Features (mm)</text>"));
  EXPECT_THAT(svg, HasSubstr(">40.0010</text>"));
}

TEST(ReportSvg, FewPointsDoNotCutTheHeading) {
  ReportInfo info{"a-rather-long-program-name-for-one-point.prg", "2026-12-18 21:00 UTC", "mm",
                  0.01};
  std::string svg = report_svg({point("p", 1.0)}, {}, info);
  EXPECT_THAT(svg, HasSubstr("width=\"820\""));
  EXPECT_THAT(svg, Not(HasSubstr(">Features")));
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
