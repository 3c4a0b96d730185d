// The feature fits: exact fits of synthetic points with known geometry,
// noisy fits within the error the noise allows, and the inputs that give no
// numbers (too few points, points that do not span the feature).
#include "host/features.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The tolerance applies to each coordinate by itself, not to the distance between the points; a
// tolerance of 0 asks for equal values.
void expect_near(const CPoint3& got, const CPoint3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Points on a circle of radius r about centre in the plane spanned by u, v,
// from angle a0 over the span.
std::vector<CPoint3> circle_points(const CPoint3& c, double r, const CPoint3& u, const CPoint3& v,
                                   int n, double a0 = 0, double span = 2 * kPi) {
  std::vector<CPoint3> p;
  for (int i = 0; i < n; ++i) {
    // Dividing by n, not n - 1, stops the last point one step short of the span. A full circle
    // thus does not repeat its first point, and an arc covers less than its span: 7 points over 90
    // degrees reach about 77.
    double a = a0 + span * i / n;
    // u and v must be perpendicular unit vectors, or the points do not lie on a circle of radius
    // r.
    p.push_back(c + u * (r * std::cos(a)) + v * (r * std::sin(a)));
  }
  return p;
}

std::vector<CPoint3> sphere_points(const CPoint3& c, double r) {
  std::vector<CPoint3> p = {c + CPoint3(0, 0, r)};  // the pole and a ring below it
  for (int i = 0; i < 6; ++i) {
    double a = 2 * kPi * i / 6;
    // 0.8 and 0.6 keep the point on the sphere, since 0.64 + 0.36 = 1.
    p.push_back(c + CPoint3(r * std::cos(a) * 0.8, r * std::sin(a) * 0.8, r * 0.6));
    // The second ring lies on the equator, turned by 0.3 radians so that its points do not sit
    // straight below those of the first. With the pole that makes 13 points.
    p.push_back(c + CPoint3(r * std::cos(a + 0.3), r * std::sin(a + 0.3), 0));
  }
  return p;
}

TEST(FeatureFit, ExactPlaneTiltedAndOrientedByTheApproach) {
  CPoint3 n(0.0, 0.6, 0.8);
  // All four satisfy 0.6y + 0.8z = 4: (0, 0, 5) gives 4, and (0, 8, -1) gives 4.8 - 0.8. Their
  // mean is (5, 4, 2), the centre expected below.
  std::vector<CPoint3> pts = {{0, 0, 5}, {10, 0, 5}, {0, 8, -1}, {10, 8, -1}};
  // The approach has a positive dot product with n, 0.6 + 0.8 = 1.4, which selects this one of the
  // plane's two normals.
  FeatureResult r = fit_feature("plane", pts, CPoint3(0, 1, 1));
  ASSERT_TRUE(r.ok()) << r.problem;
  expect_near(r.direction, n, 1e-12);
  expect_near(r.centre, CPoint3(5, 4, 2), 1e-12);
  EXPECT_NEAR(r.rms, 0, 1e-12);
  EXPECT_NEAR(r.peak_to_valley, 0, 1e-12);
  EXPECT_EQ(r.points, 4);
  // From the other side, the normal turns round.
  expect_near(fit_feature("plane", pts, CPoint3(0, -1, -1)).direction, CPoint3(0, -0.6, -0.8),
              1e-12);
}

TEST(FeatureFit, ExactCircleInATiltedPlaneAndOnAnArc) {
  CPoint3 u(1, 0, 0), v(0, std::sqrt(0.5), std::sqrt(0.5));
  for (double span : {2 * kPi, kPi / 2}) {
    FeatureResult r = fit_feature("circle", circle_points({60, 75, -20}, 20, u, v, 7, 0.3, span));
    ASSERT_TRUE(r.ok()) << r.problem;
    expect_near(r.centre, CPoint3(60, 75, -20), 1e-9);
    EXPECT_NEAR(r.radius, 20, 1e-9);
    // The axis is the plane's normal, either way round.
    CPoint3 n(0, -std::sqrt(0.5), std::sqrt(0.5));
    // No approach is passed, so the sign of the axis is left open; an absolute dot product of 1
    // means parallel either way.
    EXPECT_NEAR(std::fabs(r.direction.x * n.x + r.direction.y * n.y + r.direction.z * n.z), 1,
                1e-9);
    EXPECT_NEAR(r.rms, 0, 1e-9);
  }
  // Three points are enough for a circle.
  FeatureResult three = fit_feature("circle", circle_points({1, 2, 3}, 5, u, v, 3));
  ASSERT_TRUE(three.ok());
  EXPECT_NEAR(three.radius, 5, 1e-9);
}

TEST(FeatureFit, ExactSphereAndLine) {
  FeatureResult s = fit_feature("sphere", sphere_points({150, 75, 20}, 15));
  ASSERT_TRUE(s.ok()) << s.problem;
  expect_near(s.centre, CPoint3(150, 75, 20), 1e-9);
  EXPECT_NEAR(s.radius, 15, 1e-9);
  EXPECT_NEAR(s.peak_to_valley, 0, 1e-9);

  // The points are 5 apart along (3, 4, 0), which gives the unit direction (0.6, 0.8, 0), running
  // from the first point towards the last. The centre is their mean.
  FeatureResult l = fit_feature("line", {{0, 0, 0}, {3, 4, 0}, {6, 8, 0}});
  ASSERT_TRUE(l.ok());
  expect_near(l.direction, CPoint3(0.6, 0.8, 0), 1e-12);
  expect_near(l.centre, CPoint3(3, 4, 0), 1e-12);
}

TEST(FeatureFit, NoisyFitsStayWithinTheNoise) {
  // A fixed seed repeats the same run, but the standard leaves the algorithm of
  // normal_distribution open, so another library may draw other noise. The bounds below therefore
  // need room to spare.
  std::mt19937 rng(7);
  const double sigma = 0.001;
  std::normal_distribution<double> noise(0, sigma);
  // The points are taken by value and the generator by reference: the input stays exact, while
  // each call moves the generator on and gets new noise.
  auto jitter = [&](std::vector<CPoint3> pts) {
    for (auto& p : pts) p = p + CPoint3(noise(rng), noise(rng), noise(rng));
    return pts;
  };
  for (int round = 0; round < 20; ++round) {
    FeatureResult c =
        fit_feature("circle", jitter(circle_points({60, 75, -20}, 20, {1, 0, 0}, {0, 1, 0}, 12)));
    ASSERT_TRUE(c.ok());
    // Twelve points: the centre and the radius to well under the noise's
    // five standard deviations.
    EXPECT_NEAR(c.radius, 20, 5 * sigma);
    expect_near(c.centre, CPoint3(60, 75, -20), 5 * sigma);
    // The lower bound catches an rms that is reported as zero, or nearly so, although the points
    // do scatter.
    EXPECT_GT(c.rms, 0.2 * sigma);
    EXPECT_LT(c.rms, 3 * sigma);
    // With residuals on both sides of zero, their spread is at least the largest of them, and so
    // at least the rms.
    EXPECT_GE(c.peak_to_valley, c.rms);

    FeatureResult s = fit_feature("sphere", jitter(sphere_points({150, 75, 20}, 15)));
    ASSERT_TRUE(s.ok());
    EXPECT_NEAR(s.radius, 15, 5 * sigma);
    expect_near(s.centre, CPoint3(150, 75, 20), 5 * sigma);

    FeatureResult p = fit_feature(
        "plane", jitter({{20, 20, 0}, {180, 20, 0}, {180, 130, 0}, {20, 130, 0}, {100, 75, 0}}),
        CPoint3(0, 0, 1));
    ASSERT_TRUE(p.ok());
    // The z of a unit normal is the cosine of its tilt, about 1 - tilt²/2, so 1e-6 allows a tilt
    // of some 0.0014 radians.
    EXPECT_NEAR(p.direction.z, 1, 1e-6);
    EXPECT_NEAR(p.centre.z, 0, 5 * sigma);
  }
}

TEST(FeatureFit, UnderdeterminedAndDegenerateInputsGiveNoNumbers) {
  struct Case {
    const char* kind;
    std::vector<CPoint3> points;
    FitStatus status;
    const char* problem;
  };
  // Two refusals are kept apart: too few points for the kind, whatever their positions, and enough
  // points that do not span it. Eight points on a circle are plenty for a sphere, yet they lie in
  // one plane and fix no single sphere.
  const Case cases[] = {
      {"plane",
       {{0, 0, 0}, {1, 0, 0}},
       FitStatus::kUnderdetermined,
       "a plane needs at least 3 points, 2 given"},
      {"sphere",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       FitStatus::kUnderdetermined,
       "a sphere needs at least 4 points, 3 given"},
      {"line", {{1, 1, 1}}, FitStatus::kUnderdetermined, "a line needs at least 2 points, 1 given"},
      {"circle", {}, FitStatus::kUnderdetermined, "a circle needs at least 3 points, 0 given"},
      {"plane",
       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
       FitStatus::kDegenerate,
       "the points lie on one line"},
      {"circle",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
       FitStatus::kDegenerate,
       "the points lie on one line"},
      {"sphere", circle_points({0, 0, 0}, 5, {1, 0, 0}, {0, 1, 0}, 8), FitStatus::kDegenerate,
       "the points lie in one plane"},
      {"line", {{2, 2, 2}, {2, 2, 2}}, FitStatus::kDegenerate, "the points coincide"},
  };
  for (const Case& c : cases) {
    FeatureResult r = fit_feature(c.kind, c.points);
    EXPECT_EQ(r.status, c.status) << c.kind << " " << c.problem;
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_FALSE(r.ok());
  }
}

// Judging a fit against its nominals: the deviation each kind of check
// measures, the tolerance's edge, and the verdict.
TEST(FeatureJudge, EachCheckMeasuresItsDeviationAndTheVerdictFollowsThem) {
  FeatureResult plane = fit_feature(
      "plane", {{0, 0, 0.01}, {10, 0, 0.01}, {0, 10, 0.01}, {10, 10, 0.01}}, CPoint3(0, 0, 1));
  FeatureResult circle =
      fit_feature("circle", circle_points({60, 75, -20}, 20, {1, 0, 0}, {0, 1, 0}, 8));
  FeatureResult line = fit_feature("line", {{0, 0, 0}, {10, 0, 0}});
  struct Case {
    const char* what;
    FeatureResult fit;
    FeatureTolerances t;
    double deviation;
    bool pass;
  };
  // Starts from empty tolerances and lets the row set one nominal with its limit, so that judging
  // yields exactly one check.
  auto tol = [](auto set) {
    FeatureTolerances t;
    set(t);
    return t;
  };
  const Case cases[] = {
      // A plane's position: how far the nominal lies from the plane, along its normal only.
      {"position", plane, tol([](FeatureTolerances& t) {
         // The plane is z = 0.01, so the nominal is 0.01 off it and the long way sideways does not
         // count. A deviation equal to the tolerance passes.
         t.position = CPoint3(-50, 80, 0);
         t.position_tol = 0.01;
       }),
       0.01, true},
      {"position", plane, tol([](FeatureTolerances& t) {
         t.position = CPoint3(5, 5, 0.03);
         t.position_tol = 0.01;
       }),
       0.02, false},
      // A line's: the nominal's distance from the line, wherever along it.
      {"position", line, tol([](FeatureTolerances& t) {
         // The line is the x axis: 300 along it is ignored, and the rest is the root of 0.003² +
         // 0.004², which is 0.005 and over the limit.
         t.position = CPoint3(300, 0.003, 0.004);
         t.position_tol = 0.004;
       }),
       0.005, false},
      // A circle's: the distance of the centres.
      {"position", circle, tol([](FeatureTolerances& t) {
         // The offset is again 0.005, this time equal to the limit. Coordinates such as 60.003 are
         // not exact in binary, so the computed distance can differ in its last digits and must
         // still pass.
         t.position = CPoint3(60.003, 75.004, -20);
         t.position_tol = 0.005;
       }),
       0.005, true},
      {"diameter", circle, tol([](FeatureTolerances& t) {
         // The deviation is measured minus nominal, 40 - 40.02 = -0.02. It keeps its sign in the
         // check, while its size is what is held against 0.01.
         t.diameter = 40.02;
         t.size_tol = 0.01;
       }),
       -0.02, false},
      {"radius", circle, tol([](FeatureTolerances& t) {
         t.radius = 19.995;
         t.size_tol = 0.01;
       }),
       0.005, true},
      {"form", plane, tol([](FeatureTolerances& t) { t.form_tol = 0.001; }), 0.0, true},
      // Directions are compared whichever way each points.
      {"direction", circle, tol([](FeatureTolerances& t) {
         t.direction = CPoint3(0, 0, -1);
         t.direction_tol = 0.01;
       }),
       0.0, true},
      {"direction", line, tol([](FeatureTolerances& t) {
         // A rise of tan(1 degree) per unit tilts the nominal by one degree, which shows that the
         // deviation and the tolerance are in degrees.
         t.direction = CPoint3(1, 0, std::tan(kPi / 180));
         t.direction_tol = 0.5;
       }),
       1.0, false},
  };
  for (const auto& c : cases) {
    // Judging writes its checks into the result, so each row works on a copy of its fit.
    FeatureResult r = c.fit;
    ASSERT_TRUE(r.ok()) << r.problem;
    judge_feature(r, c.t);
    // An ASSERT, since the lines below index the first check and must not run on an empty list.
    ASSERT_EQ(r.checks.size(), 1u) << c.what;
    EXPECT_EQ(r.checks[0].what, c.what);
    EXPECT_NEAR(r.checks[0].deviation, c.deviation, 1e-9) << c.what;
    EXPECT_EQ(r.checks[0].pass, c.pass) << c.what;
    EXPECT_EQ(r.verdict(), c.pass ? Verdict::kPass : Verdict::kFail) << c.what;
  }
}

TEST(FeatureJudge, NoNominalsOrNoFitIsNotJudged) {
  FeatureResult r = fit_feature("line", {{0, 0, 0}, {10, 0, 0}});
  judge_feature(r, FeatureTolerances());
  EXPECT_FALSE(r.toleranced);
  EXPECT_EQ(r.verdict(), Verdict::kNotJudged);
  // Two points give no plane. The tolerances are still noted as present, but nothing is measured,
  // so the verdict is neither pass nor fail.
  FeatureResult none = fit_feature("plane", {{0, 0, 0}, {1, 0, 0}});
  FeatureTolerances t;
  t.form_tol = 1;
  judge_feature(none, t);
  EXPECT_TRUE(none.toleranced);
  EXPECT_TRUE(none.checks.empty());
  EXPECT_EQ(none.verdict(), Verdict::kNotJudged);
  // Several checks: one failing fails the feature.
  FeatureResult c = fit_feature("circle", circle_points({0, 0, 0}, 5, {1, 0, 0}, {0, 1, 0}, 6));
  // t still carries form_tol from above, which makes the third check beside position and size. The
  // diameter is 10 against 10.5, off by 0.5 where 0.1 is allowed, so the second check is the one
  // that fails.
  t.position = CPoint3(0, 0, 0);
  t.position_tol = 0.001;
  t.diameter = 10.5;
  t.size_tol = 0.1;
  judge_feature(c, t);
  ASSERT_EQ(c.checks.size(), 3u);
  EXPECT_TRUE(c.checks[0].pass);
  EXPECT_FALSE(c.checks[1].pass);
  EXPECT_EQ(c.verdict(), Verdict::kFail);
}

TEST(FeatureJudge, TolerancesComeFromTheLinesOptions) {
  FeatureTolerances t = feature_tolerances({{"position", "1 -2 3.5"},
                                            {"position-tol", "0.02"},
                                            {"radius", "7"},
                                            {"size-tol", "0.01"},
                                            {"direction", "0 0 1"},
                                            {"direction-tol", "2"},
                                            {"form-tol", "0.003"}});
  // These nominals are optional and are dereferenced below, so the test has to stop here if one is
  // unset.
  ASSERT_TRUE(t.position && t.radius && t.direction && t.form_tol);
  expect_near(*t.position, CPoint3(1, -2, 3.5), 0);
  EXPECT_EQ(t.position_tol, 0.02);
  EXPECT_EQ(*t.radius, 7);
  // Giving a radius must not fill in a diameter as well.
  EXPECT_FALSE(t.diameter);
  EXPECT_EQ(t.size_tol, 0.01);
  expect_near(*t.direction, CPoint3(0, 0, 1), 0);
  EXPECT_EQ(t.direction_tol, 2);
  EXPECT_EQ(*t.form_tol, 0.003);
  EXPECT_FALSE(feature_tolerances({}).any());
}

// Points whose geometry does not fix the feature once they carry noise:
// each is refused, with the figure that decided it in the problem, and
// gives no numbers. The sound counterparts beside them still fit.
TEST(FeatureFit, IllConditionedPointsAreRefusedAndSayWhy) {
  // Both lambdas draw from this one generator, so adding or moving a noisy row changes the noise
  // of the rows after it.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.001);
  auto along_y = [&](std::vector<CPoint3> pts) {
    for (auto& p : pts) p.y += noise(rng);
    return pts;
  };
  auto along_z = [&](std::vector<CPoint3> pts) {
    for (auto& p : pts) p.z += noise(rng);
    return pts;
  };
  std::vector<CPoint3> cap;  // a sphere of radius 15 touched within 0.05 degrees of its pole
  for (int i = 0; i < 6; ++i) {
    // Dividing by 57.29... turns degrees into radians. The ring is then about 0.013 from the axis
    // and less than 0.00001 below the pole, so the cap is almost flat and says next to nothing
    // about the radius.
    double a = 2 * kPi * i / 6, polar = 0.05 / 57.29577951308232;
    cap.push_back({15 * std::sin(polar) * std::cos(a), 15 * std::sin(polar) * std::sin(a),
                   15 * std::cos(polar)});
  }
  cap.push_back({0, 0, 15});
  struct Case {
    const char* what;
    const char* kind;
    std::vector<CPoint3> points;
    CPoint3 approach;
    const char* because;
  };
  // The noise lifts the first two rows just off a straight line, which would otherwise be
  // degenerate, not ill-conditioned. The arc row spans 9 degrees, but its four points cover three
  // quarters of that, 6.75. The four-corner plane is well spread; its normal is along z and its
  // approach along y, hence the 90.0 degrees.
  const Case cases[] = {
      {"a plane through three nearly collinear points", "plane",
       along_z(along_y({{20, 20, 0}, {100, 20, 0}, {180, 20, 0}})), CPoint3(0, 0, 3),
       "singular-value ratio"},
      {"four points along one face fitted as a circle", "circle",
       along_y({{20, 0, -10}, {60, 0, -10}, {100, 0, -10}, {140, 0, -10}}), CPoint3(0, -4, 0),
       "singular-value ratio"},
      {"four points on a 7-degree arc", "circle",
       circle_points({60, 75, -20}, 20, {1, 0, 0}, {0, 1, 0}, 4, 0.1, kPi / 20), CPoint3(),
       "degrees of arc"},
      {"a plane facing across its approach vectors", "plane",
       along_z({{20, 20, 0}, {180, 20, 0}, {180, 130, 0}, {20, 130, 0}}), CPoint3(0, 4, 0),
       "90.0 degrees from the approach vectors"},
      {"a sphere touched on a thin cap", "sphere", cap, CPoint3(), "singular-value ratio"},
  };
  for (const Case& c : cases) {
    FeatureResult r = fit_feature(c.kind, c.points, c.approach);
    EXPECT_EQ(r.status, FitStatus::kIllConditioned) << c.what << ": " << r.problem;
    EXPECT_THAT(r.problem, testing::HasSubstr(c.because)) << c.what;
    // A refused fit must leave its figures at zero, so that no caller can take them for a result.
    EXPECT_EQ(r.radius, 0) << c.what;
    EXPECT_EQ(r.rms, 0) << c.what;
    EXPECT_STREQ(fit_status_text(r.status), "ill-conditioned");
  }
  // The same kinds on points that span them, with the same noise, fit.
  EXPECT_TRUE(
      fit_feature("plane", along_z({{20, 20, 0}, {100, 21, 0}, {180, 20, 0}}), CPoint3(0, 0, 1))
          .ok());
  // A span of 30 degrees puts four points over 22.5 degrees of arc, which is enough where 6.75 was
  // not.
  EXPECT_TRUE(fit_feature("circle", along_y(circle_points({60, 75, -20}, 20, {1, 0, 0}, {0, 1, 0},
                                                          4, 0.1, kPi / 6)))
                  .ok());
}

}  // namespace
}  // namespace host
