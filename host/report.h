// The measurement report: for each measured point the nominal point, the
// measured tip centre, and the deviation along the approach vector after
// taking off the tip radius; summary statistics over all points. Printed as
// a table, written as CSV and as an SVG bar plot of the deviations.
#pragma once

#include <string>
#include <vector>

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

struct ReportSummary {
  int count = 0, measured = 0;
  double mean = 0, stddev = 0, min = 0, max = 0, max_abs = 0;
};

ReportSummary summarise(const std::vector<MeasuredPoint>& points);
std::string report_table(const std::vector<MeasuredPoint>& points, const std::string& unit);
std::string report_csv(const std::vector<MeasuredPoint>& points);
std::string report_svg(const std::vector<MeasuredPoint>& points, const std::string& unit,
                       double tolerance);

}  // namespace host
