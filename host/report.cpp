// The measurement report (see report.h).
#include "host/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

double MeasuredPoint::deviation() const {
  CPoint3 d = measured - nominal - vector * radius;
  return d.x * vector.x + d.y * vector.y + d.z * vector.z;
}

ReportSummary summarise(const std::vector<MeasuredPoint>& points) {
  ReportSummary s;
  s.count = static_cast<int>(points.size());
  double sum = 0, sum2 = 0;
  bool first = true;
  for (const auto& p : points) {
    if (!p.measured_ok) continue;
    double d = p.deviation();
    ++s.measured;
    sum += d;
    sum2 += d * d;
    if (first || d < s.min) s.min = d;
    if (first || d > s.max) s.max = d;
    s.max_abs = std::max(s.max_abs, std::fabs(d));
    first = false;
  }
  if (s.measured > 0) {
    s.mean = sum / s.measured;
    double var = s.measured > 1 ? (sum2 - s.measured * s.mean * s.mean) / (s.measured - 1) : 0.0;
    s.stddev = var > 0 ? std::sqrt(var) : 0.0;
  }
  return s;
}

std::string report_table(const std::vector<MeasuredPoint>& points, const std::string& unit) {
  std::string out;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%-10s %5s  %30s  %30s  %10s\n", "point", "line",
                ("nominal (" + unit + ")").c_str(), ("measured centre (" + unit + ")").c_str(),
                "deviation");
  out += buf;
  out += std::string(92, '-') + "\n";
  for (const auto& p : points) {
    if (p.measured_ok) {
      std::snprintf(buf, sizeof buf, "%-10s %5d  %9.4f %9.4f %9.4f  %9.4f %9.4f %9.4f  %+10.4f\n",
                    p.name.c_str(), p.line, p.nominal.x, p.nominal.y, p.nominal.z, p.measured.x,
                    p.measured.y, p.measured.z, p.deviation());
    } else {
      std::snprintf(buf, sizeof buf, "%-10s %5d  %9.4f %9.4f %9.4f  %30s  %10s\n", p.name.c_str(),
                    p.line, p.nominal.x, p.nominal.y, p.nominal.z, "not measured", "-");
    }
    out += buf;
  }
  ReportSummary s = summarise(points);
  out += std::string(92, '-') + "\n";
  std::snprintf(buf, sizeof buf,
                "%d of %d points measured; deviation mean %+.4f, std dev %.4f, min %+.4f, max "
                "%+.4f (%s)\n",
                s.measured, s.count, s.mean, s.stddev, s.min, s.max, unit.c_str());
  out += buf;
  return out;
}

std::string report_csv(const std::vector<MeasuredPoint>& points) {
  std::string out =
      "name,line,nominal_x,nominal_y,nominal_z,i,j,k,tip_radius,measured_x,measured_y,measured_z,"
      "deviation\n";
  char buf[512];
  for (const auto& p : points) {
    if (p.measured_ok)
      std::snprintf(
          buf, sizeof buf, "%s,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n",
          p.name.c_str(), p.line, p.nominal.x, p.nominal.y, p.nominal.z, p.vector.x, p.vector.y,
          p.vector.z, p.radius, p.measured.x, p.measured.y, p.measured.z, p.deviation());
    else
      std::snprintf(buf, sizeof buf, "%s,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,,,,\n",
                    p.name.c_str(), p.line, p.nominal.x, p.nominal.y, p.nominal.z, p.vector.x,
                    p.vector.y, p.vector.z, p.radius);
    out += buf;
  }
  return out;
}

namespace {
std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '&')
      o += "&amp;";
    else
      o += c;
  }
  return o;
}
}  // namespace

// One bar per point, centred on the zero line; the tolerance band is shaded
// and bars outside it are red, so a reader sees at once which points fail.
std::string report_svg(const std::vector<MeasuredPoint>& points, const std::string& unit,
                       double tolerance) {
  ReportSummary s = summarise(points);
  const int n = std::max<int>(1, static_cast<int>(points.size()));
  const double bar = 36, gap = 12, left = 70, top = 50, plot_h = 300;
  const double width = left + n * (bar + gap) + 40, height = top + plot_h + 110;
  double scale = std::max(s.max_abs, tolerance) * 1.25;
  if (scale <= 0) scale = 1e-3;
  auto y_of = [&](double v) { return top + plot_h / 2 - v / scale * (plot_h / 2); };
  char buf[1024];
  std::string out;
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" "
                "height=\"100%%\" fill=\"white\"/>\n",
                width, height);
  out += buf;
  std::snprintf(buf, sizeof buf,
                "<text x=\"%.0f\" y=\"24\" font-size=\"16\">Deviation along the approach vector "
                "(%s): %d of %d measured, max |dev| %.4f</text>\n",
                left, esc(unit).c_str(), s.measured, s.count, s.max_abs);
  out += buf;
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"#e6f4e6\"/>\n",
                left, y_of(tolerance), n * (bar + gap), y_of(-tolerance) - y_of(tolerance));
  out += buf;
  for (double v : {scale / 1.25, scale / 2.5, 0.0, -scale / 2.5, -scale / 1.25}) {
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>\n"
                  "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%+.4f</text>\n",
                  left, y_of(v), left + n * (bar + gap), y_of(v), v == 0.0 ? "black" : "#cccccc",
                  left - 6, y_of(v) + 4, v);
    out += buf;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    double x = left + static_cast<double>(i) * (bar + gap) + gap / 2;
    if (p.measured_ok) {
      double d = p.deviation();
      double y0 = y_of(0), y1 = y_of(d);
      std::snprintf(
          buf, sizeof buf,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"%s\"><title>%s: "
          "%+.5f</title></rect>\n",
          x, std::min(y0, y1), bar, std::max(1.0, std::fabs(y1 - y0)),
          std::fabs(d) <= tolerance ? "#3a7bd5" : "#d53a3a", esc(p.name).c_str(), d);
    } else {
      std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" fill=\"#d53a3a\">n/m</text>\n", x,
                    y_of(0) - 4);
    }
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "<text x=\"%.1f\" y=\"%.1f\" transform=\"rotate(45 %.1f %.1f)\">%s</text>\n",
                  x + 4, top + plot_h + 16, x + 4, top + plot_h + 16, esc(p.name).c_str());
    out += buf;
  }
  std::snprintf(buf, sizeof buf,
                "<text x=\"%.0f\" y=\"%.0f\">green band: tolerance +/-%.4f %s; red bars lie "
                "outside it</text>\n</svg>\n",
                left, height - 12, tolerance, esc(unit).c_str());
  out += buf;
  return out;
}

}  // namespace host
