// Least-squares feature fits (see features.h). Plane and line come from the
// SVD of the centred points; circle and sphere start from the algebraic fit
// (linear in the centre and a constant) and are refined by Gauss-Newton on
// the geometric distances, which the algebraic fit only approximates when
// the points are noisy or cover part of the feature.
#include "host/features.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace host {

namespace {

using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;

// Singular values below this fraction of the largest count as zero: the
// points do not span the dimension.
constexpr double kSpanTolerance = 1e-9;
// An upper bound on the refinement; the loops leave earlier once a step becomes negligible.
constexpr int kGaussNewtonSteps = 20;

Vector3d vec(const CPoint3& p) { return Vector3d(p.x, p.y, p.z); }
CPoint3 pt(const Vector3d& v) { return CPoint3(v.x(), v.y(), v.z()); }

// Points as offsets from their centroid. Fits done on m yield positions in this shifted frame, so
// the centroid must be added back before a centre is reported.
struct Centred {
  Vector3d centroid;
  MatrixXd m;  // n x 3
};

// With the mean removed, the right singular vectors of m are the directions of greatest to least
// spread. At least one point is required, which fit_feature's count check ensures.
Centred centre_points(const std::vector<CPoint3>& points) {
  Centred c;
  c.m.resize(static_cast<Eigen::Index>(points.size()), 3);
  for (size_t i = 0; i < points.size(); ++i) c.m.row(static_cast<Eigen::Index>(i)) = vec(points[i]);
  c.centroid = c.m.colwise().mean();
  c.m.rowwise() -= c.centroid.transpose();
  return c;
}

// The rms divides by the number of points, not by the degrees of freedom. Residuals of -0.01 and
// 0.02 give a peak-to-valley of 0.03.
void form_error(FeatureResult& r, const VectorXd& residuals) {
  r.rms = std::sqrt(residuals.squaredNorm() / static_cast<double>(residuals.size()));
  r.peak_to_valley = residuals.maxCoeff() - residuals.minCoeff();
}

// Points with the direction's sign chosen so that its largest component is
// positive, unless a reference direction says otherwise.
Vector3d oriented(Vector3d d, const Vector3d& reference) {
  // A zero vector stands for "no reference".
  if (reference.norm() > 0) {
    if (d.dot(reference) < 0) d = -d;
    return d;
  }
  // The SVD leaves the sign of a direction arbitrary, so this rule makes it repeatable: (0, -0.8,
  // 0.6) becomes (0, 0.8, -0.6).
  Eigen::Index i;
  d.cwiseAbs().maxCoeff(&i);
  return d(i) < 0 ? Vector3d(-d) : d;
}

// Takes the result by value, so the kind and point count already set are kept beside the new
// status.
FeatureResult degenerate(FeatureResult r, const std::string& why) {
  r.status = FitStatus::kDegenerate;
  r.problem = why;
  return r;
}

constexpr double kDegPerRad = 57.29577951308232;

// An ill-conditioned fit gives no numbers either: they would be the noise's.
FeatureResult ill_conditioned(FeatureResult r, const char* format, double a, double b) {
  // The format must consume exactly two doubles, in the order a, b.
  char why[160];
  std::snprintf(why, sizeof why, format, a, b);
  // fit_circle may already have stored its numbers in r, so they are wiped here; kind and point
  // count remain.
  r.centre = r.direction = CPoint3();
  r.radius = r.rms = r.peak_to_valley = 0;
  r.status = FitStatus::kIllConditioned;
  r.problem = why;
  return r;
}

// The arc, in degrees, that points at in-plane (x, y) span around (cx, cy):
// the full turn less the widest gap between neighbouring points.
double arc_span_deg(const VectorXd& x, const VectorXd& y, double cx, double cy) {
  // Points at 0, 90 and 180 degrees have gaps of 90, 90 and, around the back, 180, so the span is
  // 180. The list must not be empty.
  std::vector<double> a;
  for (Eigen::Index i = 0; i < x.size(); ++i) a.push_back(std::atan2(y(i) - cy, x(i) - cx));
  std::sort(a.begin(), a.end());
  constexpr double kTurn = 2 * 3.14159265358979323846;
  // The gap that crosses the ends of atan2's range, from the largest angle round to the smallest;
  // the loop below sees only the gaps between sorted neighbours.
  double widest = a.front() + kTurn - a.back();
  for (size_t i = 1; i < a.size(); ++i) widest = std::max(widest, a[i] - a[i - 1]);
  return (kTurn - widest) * kDegPerRad;
}

// Circle in the plane of the points: 2D fit in the plane's basis. Returns
// the arc the points span, in degrees.
double fit_circle(FeatureResult& r, const Centred& c, const Eigen::JacobiSVD<MatrixXd>& svd) {
  // The columns come in order of falling spread, so the first two span the best-fit plane and the
  // third is its normal.
  Vector3d u = svd.matrixV().col(0), v = svd.matrixV().col(1), n = svd.matrixV().col(2);
  const Eigen::Index count = c.m.rows();
  MatrixXd a(count, 3);
  VectorXd b(count), x(count), y(count);
  for (Eigen::Index i = 0; i < count; ++i) {
    x(i) = c.m.row(i).dot(u);
    y(i) = c.m.row(i).dot(v);
    // Expanding (x-cx)^2 + (y-cy)^2 = R^2 gives 2x*cx + 2y*cy + (R^2 - cx^2 - cy^2) = x^2 + y^2,
    // which is linear in the three unknowns.
    a.row(i) << 2 * x(i), 2 * y(i), 1;
    b(i) = x(i) * x(i) + y(i) * y(i);
  }
  Vector3d s = a.colPivHouseholderQr().solve(b);
  // Undoes the substitution: a centre of (1, 0) and a radius of 2 give s(2) = 3, and sqrt(3 + 1) =
  // 2. The clamp keeps a negative sum from turning into NaN.
  double cx = s(0), cy = s(1), radius = std::sqrt(std::max(0.0, s(2) + cx * cx + cy * cy));
  for (int step = 0; step < kGaussNewtonSteps; ++step) {
    MatrixXd j(count, 3);
    VectorXd f(count);
    for (Eigen::Index i = 0; i < count; ++i) {
      double dx = x(i) - cx, dy = y(i) - cy, d = std::hypot(dx, dy);
      // A point exactly on the centre would give 0/0. With the tiny divisor its two centre
      // derivatives become zero and only the radius term acts.
      if (d == 0) d = 1e-300;
      f(i) = d - radius;
      // Derivatives of d - radius with respect to cx, cy and radius, in the order in which delta
      // is applied.
      j.row(i) << -dx / d, -dy / d, -1;
    }
    Vector3d delta = j.colPivHouseholderQr().solve(-f);
    cx += delta(0);
    cy += delta(1);
    radius += delta(2);
    // The limit is relative above a radius of 1 and absolute below it: at a radius of 50 a step
    // under 5e-13 ends the loop.
    if (delta.norm() < 1e-14 * std::max(1.0, radius)) break;
  }
  VectorXd res(count);
  // Computed afresh because f still belongs to the centre and radius before the last step.
  for (Eigen::Index i = 0; i < count; ++i) res(i) = std::hypot(x(i) - cx, y(i) - cy) - radius;
  r.centre = pt(c.centroid + cx * u + cy * v);
  r.direction = pt(oriented(n, Vector3d::Zero()));
  r.radius = radius;
  form_error(r, res);
  // A centre that is not finite reports zero arc, which keeps NaN angles out of the sort in
  // arc_span_deg.
  return std::isfinite(cx) && std::isfinite(cy) ? arc_span_deg(x, y, cx, cy) : 0.0;
}

// The same two stages as fit_circle, but directly in three dimensions, so no plane basis is
// needed. It leaves r.direction untouched, and the caller must have ruled out coplanar points.
void fit_sphere(FeatureResult& r, const Centred& c) {
  const Eigen::Index count = c.m.rows();
  MatrixXd a(count, 4);
  VectorXd b(count);
  for (Eigen::Index i = 0; i < count; ++i) {
    Vector3d p = c.m.row(i);
    a.row(i) << 2 * p.x(), 2 * p.y(), 2 * p.z(), 1;
    b(i) = p.squaredNorm();
  }
  Eigen::Vector4d s = a.colPivHouseholderQr().solve(b);
  Vector3d centre = s.head<3>();
  // As for the circle, s(3) holds R^2 less the squared length of the centre.
  double radius = std::sqrt(std::max(0.0, s(3) + centre.squaredNorm()));
  for (int step = 0; step < kGaussNewtonSteps; ++step) {
    MatrixXd j(count, 4);
    VectorXd f(count);
    for (Eigen::Index i = 0; i < count; ++i) {
      Vector3d d = Vector3d(c.m.row(i)) - centre;
      double len = d.norm();
      if (len == 0) len = 1e-300;
      f(i) = len - radius;
      j.row(i) << -d.transpose() / len, -1;
    }
    Eigen::Vector4d delta = j.colPivHouseholderQr().solve(-f);
    centre += delta.head<3>();
    radius += delta(3);
    if (delta.norm() < 1e-14 * std::max(1.0, radius)) break;
  }
  VectorXd res(count);
  for (Eigen::Index i = 0; i < count; ++i) res(i) = (Vector3d(c.m.row(i)) - centre).norm() - radius;
  r.centre = pt(c.centroid + centre);
  r.radius = radius;
  form_error(r, res);
}

}  // namespace

const char* fit_status_text(FitStatus status) {
  switch (status) {
    case FitStatus::kOk:
      return "ok";
    case FitStatus::kUnderdetermined:
      return "underdetermined";
    case FitStatus::kDegenerate:
      return "degenerate";
    case FitStatus::kIllConditioned:
      return "ill-conditioned";
  }
  return "?";
}

// Checks run from cheap to specific: point count, then spread from the singular values, then the
// fit for the kind. The approach vector is used for planes only.
FeatureResult fit_feature(const std::string& kind, const std::vector<CPoint3>& points,
                          const CPoint3& approach) {
  FeatureResult r;
  r.kind = kind;
  r.points = static_cast<int>(points.size());
  // An unknown kind also needs three points here, so with fewer it is reported as underdetermined
  // and not as unknown.
  const size_t needed = kind == "line" ? 2 : kind == "sphere" ? 4 : 3;
  if (points.size() < needed) {
    r.status = FitStatus::kUnderdetermined;
    r.problem = "a " + kind + " needs at least " + std::to_string(needed) + " points, " +
                std::to_string(points.size()) + " given";
    return r;
  }
  Centred c = centre_points(points);
  Eigen::JacobiSVD<MatrixXd> svd(c.m, Eigen::ComputeThinV);
  // Fewer than three points give fewer singular values: the missing ones
  // are zero.
  Vector3d sv = Vector3d::Zero();
  sv.head(svd.singularValues().size()) = svd.singularValues();
  const double scale = sv(0);
  // Singular values are sorted from largest to smallest, so a zero first one means no spread at
  // all. The negated test also catches NaN.
  if (!(scale > 0)) return degenerate(r, "the points coincide");
  const bool collinear = sv(1) <= kSpanTolerance * scale;
  const bool coplanar = sv(2) <= kSpanTolerance * scale;
  r.status = FitStatus::kOk;
  if (kind == "line") {
    Vector3d d = svd.matrixV().col(0);
    // The line points from the first point towards the last. If these two coincide, the zero
    // vector makes oriented fall back to its largest-component rule.
    Vector3d along = vec(points.back()) - vec(points.front());
    d = oriented(d, along.norm() > 0 ? along : Vector3d::Zero());
    VectorXd res(c.m.rows());
    for (Eigen::Index i = 0; i < c.m.rows(); ++i) {
      Vector3d p = c.m.row(i);
      // Removing the part along d leaves the perpendicular offset. Its length has no sign, so
      // distances of 0.01 and 0.03 give a peak-to-valley of 0.02.
      res(i) = (p - p.dot(d) * d).norm();
    }
    r.centre = pt(c.centroid);
    r.direction = pt(d);
    form_error(r, res);
    return r;
  }
  if (kind == "plane" || kind == "circle") {
    if (collinear) return degenerate(r, "the points lie on one line");
    if (sv(1) < kMinSpanRatio * scale)
      return ill_conditioned(r,
                             "the points lie nearly on one line (singular-value ratio %.2g, "
                             "at least %g needed)",
                             sv(1) / scale, kMinSpanRatio);
    if (kind == "circle") {
      double span = fit_circle(r, c, svd);
      // Written as a negation so that a NaN span is refused as well.
      if (!(span >= kMinArcSpanDeg))
        return ill_conditioned(r, "the points span %.3g degrees of arc (at least %g needed)", span,
                               kMinArcSpanDeg);
      return r;
    }
    Vector3d n = oriented(svd.matrixV().col(2), vec(approach));
    if (approach.Length() > 0) {
      // The normal was already turned towards the approach, so the angle lies between 0 and 90
      // degrees; a dot product of 0.866 gives about 30. The min keeps rounding above 1 from making
      // acos return NaN.
      double off = std::acos(std::min(1.0, n.dot(vec(approach).normalized()))) * kDegPerRad;
      if (off > kMaxNormalToApproachDeg)
        return ill_conditioned(r,
                               "the fitted normal is %.1f degrees from the approach vectors "
                               "(at most %g allowed)",
                               off, kMaxNormalToApproachDeg);
    }
    // Signed distances from the plane through the centroid, so points on both sides add up in the
    // peak-to-valley.
    VectorXd res = c.m * n;
    r.centre = pt(c.centroid);
    r.direction = pt(n);
    form_error(r, res);
    return r;
  }
  if (kind == "sphere") {
    // This also covers points on one line, since the third singular value is no larger than the
    // second.
    if (coplanar) return degenerate(r, "the points lie in one plane");
    if (sv(2) < kMinSpanRatio * scale)
      return ill_conditioned(r,
                             "the points lie nearly in one plane (singular-value ratio %.2g, "
                             "at least %g needed)",
                             sv(2) / scale, kMinSpanRatio);
    fit_sphere(r, c);
    return r;
  }
  return degenerate(r, "unknown feature kind '" + kind + "'");
}

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "fail";
    case Verdict::kNotJudged:
      break;
  }
  return "not judged";
}

// Without tolerances, a good fit and at least one check there is no judgement; otherwise a single
// failed check fails the feature.
Verdict FeatureResult::verdict() const {
  if (!toleranced || !ok() || checks.empty()) return Verdict::kNotJudged;
  for (const auto& c : checks)
    if (!c.pass) return Verdict::kFail;
  return Verdict::kPass;
}

FeatureTolerances feature_tolerances(const std::map<std::string, std::string>& named) {
  FeatureTolerances t;
  // Returns whether the key was present, so optional fields stay empty and plain ones keep their
  // defaults when it is absent.
  auto number = [&](const char* key, double& v) {
    auto it = named.find(key);
    if (it == named.end()) return false;
    v = std::strtod(it->second.c_str(), nullptr);
    return true;
  };
  auto triple = [&](const char* key, std::optional<CPoint3>& p) {
    auto it = named.find(key);
    if (it == named.end()) return;
    // The three coordinates are separated by white space, as in "10 20 5".
    std::istringstream in(it->second);
    CPoint3 v;
    in >> v.x >> v.y >> v.z;
    p = v;
  };
  double v = 0;
  triple("position", t.position);
  number("position-tol", t.position_tol);
  if (number("diameter", v)) t.diameter = v;
  if (number("radius", v)) t.radius = v;
  number("size-tol", t.size_tol);
  if (number("form-tol", v)) t.form_tol = v;
  triple("direction", t.direction);
  number("direction-tol", t.direction_tol);
  return t;
}

void judge_feature(FeatureResult& r, const FeatureTolerances& t) {
  // Set before the fit is tested, so a failed fit still shows that tolerances were asked for,
  // while its verdict stays "not judged".
  r.toleranced = t.any();
  r.checks.clear();
  if (!r.ok()) return;
  constexpr double kDegreesPerRadian = 57.295779513082320876798;
  // A deviation on the tolerance's edge passes, whatever the last bits of
  // its arithmetic (far below any length or angle a report shows).
  constexpr double kEdgeSlack = 1e-9;
  auto size_check = [&](const char* what, double nominal, double actual) {
    FeatureCheck c;
    c.what = what;
    c.nominal = nominal;
    c.actual = actual;
    c.deviation = actual - nominal;
    c.tolerance = t.size_tol;
    c.pass = std::fabs(c.deviation) <= t.size_tol + kEdgeSlack;
    r.checks.push_back(c);
  };
  if (t.position) {
    FeatureCheck c;
    c.what = "position";
    c.nominal_point = *t.position;
    Vector3d nominal = vec(*t.position), centre = vec(r.centre), d = vec(r.direction);
    Vector3d actual = centre;
    // A plane's centroid depends on where it was probed, so the point of the plane nearest the
    // nominal is compared. For a plane at z = 0.02 and a nominal of (5, 5, 0) that is (5, 5,
    // 0.02), a deviation of 0.02. The formula relies on d having unit length.
    if (r.kind == "plane") actual = nominal - (nominal - centre).dot(d) * d;
    // The foot of the perpendicular from the nominal point, so an offset along the line does not
    // count.
    if (r.kind == "line") actual = centre + (nominal - centre).dot(d) * d;
    c.actual_point = pt(actual);
    c.deviation = (actual - nominal).norm();
    c.tolerance = t.position_tol;
    c.pass = c.deviation <= t.position_tol + kEdgeSlack;
    r.checks.push_back(c);
  }
  // Diameter and radius share one size tolerance. With 0.02, a diameter off by 0.03 fails while
  // the same circle's radius, off by 0.015, passes.
  if (t.diameter && r.has_radius()) size_check("diameter", *t.diameter, 2 * r.radius);
  if (t.radius && r.has_radius()) size_check("radius", *t.radius, r.radius);
  if (t.form_tol) {
    FeatureCheck c;
    // Form has no nominal value, so the measured figure is its own deviation.
    c.what = "form";
    c.actual = r.peak_to_valley;
    c.deviation = r.peak_to_valley;
    c.tolerance = *t.form_tol;
    c.pass = r.peak_to_valley <= *t.form_tol + kEdgeSlack;
    r.checks.push_back(c);
  }
  if (t.direction && r.has_direction()) {
    FeatureCheck c;
    c.what = "direction";
    // The nominal direction may be given with any length; only where it points matters.
    Vector3d nominal = vec(*t.direction).normalized(), d = vec(r.direction).normalized();
    c.nominal_point = pt(nominal);
    c.actual_point = r.direction;
    // Whichever way each points: a circle's axis and a line's direction
    // have no side.
    double cosine = std::min(1.0, std::fabs(nominal.dot(d)));
    // Near zero the cosine rounds to 1 and acos would lose small angles, while the sine keeps
    // them. A sine of 0.01 with a cosine of 0.99995 gives about 0.573 degrees.
    double sine = nominal.cross(d).norm();
    c.deviation = std::atan2(sine, cosine) * kDegreesPerRadian;
    c.tolerance = t.direction_tol;
    c.pass = c.deviation <= t.direction_tol + kEdgeSlack;
    r.checks.push_back(c);
  }
}

}  // namespace host
