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
// A feature may carry nominals with tolerances (position, size, form,
// direction); judging a fit against them gives one check per nominal and
// the feature's verdict.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "veltra/point3.h"

namespace host {

enum class FitStatus { kOk, kUnderdetermined, kDegenerate, kIllConditioned };

// What a feature should be, in the program's unit; each nominal comes with
// its tolerance (the program check sees to that).
//   position: the point of the feature nearest the nominal (the centre of a
//     circle or sphere, the foot of the nominal on a plane or line) lies
//     within position_tol of it;
//   diameter or radius: the fitted size differs by at most size_tol;
//   form: the peak-to-valley of the residuals is at most form_tol;
//   direction: the fitted normal, axis or direction and the nominal make
//     an angle of at most direction_tol degrees, whichever way each points.
struct FeatureTolerances {
  std::optional<CPoint3> position;
  double position_tol = 0;
  std::optional<double> diameter, radius;
  double size_tol = 0;
  std::optional<double> form_tol;
  std::optional<CPoint3> direction;
  double direction_tol = 0;  // degrees
  bool any() const { return position || diameter || radius || form_tol || direction; }
};

// One nominal against the fit. Position and direction compare points or
// vectors (nominal_point, actual_point); size and form compare numbers.
struct FeatureCheck {
  std::string what;  // "position", "diameter", "radius", "form", "direction"
  CPoint3 nominal_point, actual_point;
  double nominal = 0, actual = 0;
  // position: the distance; diameter, radius: actual - nominal; form: the
  // peak-to-valley; direction: the angle in degrees.
  double deviation = 0;
  double tolerance = 0;
  bool pass = false;
  bool in_degrees() const { return what == "direction"; }
};

enum class Verdict { kNotJudged, kPass, kFail };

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
  bool toleranced = false;           // the program gave nominals
  std::vector<FeatureCheck> checks;  // one per nominal, when the fit is ok
  // Not judged without nominals or without a fit; else pass when every
  // check passes.
  Verdict verdict() const;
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
// "pass", "fail" or "not judged".
const char* verdict_text(Verdict verdict);

// The nominals and tolerances of a feature line's keyword options
// ("position" "X Y Z", "position-tol" "T", "diameter", "radius", "size-tol",
// "form-tol", "direction" "I J K", "direction-tol" in degrees).
FeatureTolerances feature_tolerances(const std::map<std::string, std::string>& named);
// Compares an ok fit with its nominals: fills r.checks and r.toleranced.
void judge_feature(FeatureResult& r, const FeatureTolerances& t);

}  // namespace host
