// Feature results: least-squares fits of measured surface points to a
// plane, a circle, a sphere or a line (Eigen's SVD and QR solvers), with the
// form error as the RMS and the peak-to-valley of the residuals. A fit with
// too few points is underdetermined; points that do not span the feature
// (collinear for a plane or circle, coplanar for a sphere, coincident for a
// line) are degenerate; neither gives numbers.
#pragma once

#include <string>
#include <vector>

#include "veltra/point3.h"

namespace host {

enum class FitStatus { kOk, kUnderdetermined, kDegenerate };

struct FeatureResult {
  std::string name, kind;  // kind: plane, circle, sphere, line
  int line = 0;            // the program line of the feature
  int points = 0;          // points the fit used
  FitStatus status = FitStatus::kUnderdetermined;
  std::string problem;  // why the fit gave no numbers
  CPoint3 centre;       // centroid (plane, line), centre (circle, sphere)
  CPoint3 direction;    // unit normal (plane), axis (circle), direction (line); none for a sphere
  double radius = 0;    // circle and sphere
  double rms = 0, peak_to_valley = 0;
  bool ok() const { return status == FitStatus::kOk; }
  bool has_radius() const { return kind == "circle" || kind == "sphere"; }
  bool has_direction() const { return kind != "sphere"; }
};

// Fits points of one kind. approach: the mean approach vector of the points
// (pointing out of the material), which orients a plane's normal; may be
// zero.
FeatureResult fit_feature(const std::string& kind, const std::vector<CPoint3>& points,
                          const CPoint3& approach = CPoint3());

const char* fit_status_text(FitStatus status);

}  // namespace host
