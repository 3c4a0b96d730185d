// Feature results: least-squares fits of measured surface points to a
// plane, a circle, a sphere or a line (Eigen's SVD and QR solvers), with the
// form error as the RMS and the peak-to-valley of the residuals. A fit with
// too few points is underdetermined; points that do not span the feature
// (collinear for a plane or circle, coplanar for a sphere, coincident for a
// line) are degenerate; points that span it too little for their geometry to
// fix it (a plane or circle across a sliver, a circle on a short arc, a
// sphere on a thin cap, a plane whose normal disagrees with the approach
// vectors) are ill-conditioned. None of these gives numbers; the problem
// says why, with the figure that decided it.
#pragma once

#include <string>
#include <vector>

#include "veltra/point3.h"

namespace host {

enum class FitStatus { kOk, kUnderdetermined, kDegenerate, kIllConditioned };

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

// The least ratio of the second (plane, circle) or third (sphere) singular
// value of the centred points to the first: below it the points lie too
// nearly on a line (in a plane) for the feature to be fixed by them.
constexpr double kMinSpanRatio = 1e-3;
// The least arc, in degrees, that a circle's points span around its centre.
constexpr double kMinArcSpanDeg = 20.0;
// The largest angle, in degrees, between a plane's fitted normal and the
// mean approach vector of its points.
constexpr double kMaxNormalToApproachDeg = 45.0;

// Fits points of one kind. approach: the mean approach vector of the points
// (pointing out of the material), which orients a plane's normal and checks
// it; may be zero (then neither).
FeatureResult fit_feature(const std::string& kind, const std::vector<CPoint3>& points,
                          const CPoint3& approach = CPoint3());

const char* fit_status_text(FitStatus status);

}  // namespace host
