// The measurement report: for each measured point the nominal point, the
// measured tip centre, and the deviation along the approach vector after
// taking off the tip radius; summary statistics over the measured points;
// the feature fits. Printed as a table, written as CSV (points and
// features, headers naming the unit) and as an SVG page: a bar plot of the
// deviations and a panel with the features.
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
};

ReportSummary summarise(const std::vector<MeasuredPoint>& points);
// "YYYY-MM-DD HH:MM UTC" for now.
std::string utc_date_now();
std::string report_table(const std::vector<MeasuredPoint>& points,
                         const std::vector<FeatureResult>& features, const std::string& unit);
std::string report_csv(const std::vector<MeasuredPoint>& points, const std::string& unit);
std::string features_csv(const std::vector<FeatureResult>& features, const std::string& unit);
std::string report_svg(const std::vector<MeasuredPoint>& points,
                       const std::vector<FeatureResult>& features, const ReportInfo& info);
// One readable line of a feature result.
std::string feature_text(const FeatureResult& f, const std::string& unit);

}  // namespace host
