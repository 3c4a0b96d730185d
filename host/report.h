// The measurement report: for each measured point the nominal point, the
// measured tip centre, and the deviation along the approach vector after
// taking off the tip radius; summary statistics over the measured points;
// the feature fits with their checks against the nominals. Printed as a
// table, written as CSV (points and features, headers naming the unit) and
// as SVG pages that print on A4 and Letter: one row per point with its
// deviation bar, then the features.
//
// Lengths are written with the decimals their unit needs (4 in mm, 5 in
// inch), never as a negative zero. Text from the program or the controller
// is made harmless for where it goes: control characters are shown as
// \xHH on the terminal and in the SVG, CSV fields are quoted and a leading
// formula character is neutralised.
#pragma once

#include <string>
#include <vector>

#include "host/features.h"
#include "veltra/point3.h"

namespace host {

struct MeasuredPoint {
  std::string name;
  int line = 0;
  CPoint3 nominal, vector, measured;  // vector normalised, pointing away from the surface
  double radius = 0.0;                // tip radius
  bool measured_ok = false;
  // Deviation along the vector: (measured - nominal - radius * vector) . vector.
  double deviation() const;
};

// Statistics over the measured points; none (measured 0) without any.
struct ReportSummary {
  int count = 0, measured = 0;
  double mean = 0, stddev = 0, min = 0, max = 0, max_abs = 0;
};

// What the report's heading names.
struct ReportInfo {
  std::string program;  // the program's file name
  std::string date;     // when it ran, "YYYY-MM-DD HH:MM UTC"
  std::string unit;     // "mm" or "inch"
  double tolerance = 0.01;
  std::string machine;  // the machine's name
  std::string probe;    // the active probe and tip at the end of the run ("" when none)
  std::string tip;
  double tip_diameter = 0;
};

ReportSummary summarise(const std::vector<MeasuredPoint>& points);
// "YYYY-MM-DD HH:MM UTC" for now.
std::string utc_date_now();

// Decimals of a length in the unit: 5 in inch, 4 otherwise.
int unit_decimals(const std::string& unit);
// v with the unit's decimals ("%+" with sign), a zero never negative.
std::string length_text(double v, const std::string& unit, bool sign = false);

// Milliseconds as seconds, with the decimals they need ("0.9", "60").
std::string seconds_text(int ms);

// Text made safe for a terminal: control characters (C0 but line feed and
// tab, DEL, C1) and bytes that are not UTF-8 become "\xHH".
std::string terminal_text(const std::string& text);
// One CSV field (RFC 4180): quoted when it holds a comma, a quote, CR or LF
// (quotes doubled); a text starting with =, +, -, @, tab or CR gets a
// leading apostrophe, so that a spreadsheet shows it as text.
std::string csv_text(const std::string& text);
// Text for XML content and attributes: markup escaped, characters XML
// cannot hold shown as "\xHH".
std::string xml_text(const std::string& text);

std::string report_table(const std::vector<MeasuredPoint>& points,
                         const std::vector<FeatureResult>& features, const std::string& unit);
std::string report_csv(const std::vector<MeasuredPoint>& points, const std::string& unit);
std::string features_csv(const std::vector<FeatureResult>& features, const std::string& unit);
// The pages of the report, each a whole SVG document of kPageWidthMm by
// kPageHeightMm (fits A4 and Letter).
std::vector<std::string> report_svg(const std::vector<MeasuredPoint>& points,
                                    const std::vector<FeatureResult>& features,
                                    const ReportInfo& info);
constexpr double kPageWidthMm = 210.0, kPageHeightMm = 279.0;
// The file name of page n (1-based) of the SVG report: report.svg,
// report-2.svg, ...
std::string svg_page_name(int page);

// Makes the report folder (one level) when it is missing and makes sure a
// file can be written in it; false with the reason ("... is not a folder",
// the system's words) otherwise.
bool prepare_report_folder(const std::string& dir, std::string& why);
// Writes text into path; false with the reason.
bool write_report_file(const std::string& path, const std::string& text, std::string& why);

// One readable line of a feature result (and its verdict, with nominals).
std::string feature_text(const FeatureResult& f, const std::string& unit);
// One readable line of a check against a nominal.
std::string check_text(const FeatureCheck& c, const std::string& unit);

}  // namespace host
