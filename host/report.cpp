// The measurement report (see report.h).
#include "host/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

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

std::string utc_date_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

std::string vec_text(const CPoint3& p, const char* fmt = "%.4f") {
  std::string f = std::string(fmt) + " " + fmt + " " + fmt;
  char buf[256];
  std::snprintf(buf, sizeof buf, f.c_str(), p.x, p.y, p.z);
  return buf;
}

const char* direction_word(const FeatureResult& f) {
  return f.kind == "plane" ? "normal" : f.kind == "circle" ? "axis" : "direction";
}

}  // namespace

std::string feature_text(const FeatureResult& f, const std::string& unit) {
  std::string t = "feature " + f.name + " (" + f.kind + ", line " + std::to_string(f.line) + ", " +
                  std::to_string(f.points) + " points): ";
  if (!f.ok()) return t + fit_status_text(f.status) + ", " + f.problem;
  t += "centre " + vec_text(f.centre);
  if (f.has_radius()) t += format(", diameter %.4f, radius %.4f", 2 * f.radius, f.radius);
  if (f.has_direction())
    t += std::string(", ") + direction_word(f) + " " + vec_text(f.direction, "%.6f");
  t += format(", form RMS %.4f, peak to valley %.4f (%s)", f.rms, f.peak_to_valley, unit.c_str());
  if (!f.problem.empty()) t += "; " + f.problem;
  return t;
}

std::string report_table(const std::vector<MeasuredPoint>& points,
                         const std::vector<FeatureResult>& features, const std::string& unit) {
  std::string out;
  if (!points.empty()) {
    out +=
        format("%-10s %5s  %30s  %30s  %10s\n", "point", "line", ("nominal (" + unit + ")").c_str(),
               ("measured centre (" + unit + ")").c_str(), "deviation");
    out += std::string(92, '-') + "\n";
    for (const auto& p : points) {
      if (p.measured_ok)
        out += format("%-10s %5d  %9.4f %9.4f %9.4f  %9.4f %9.4f %9.4f  %+10.4f\n", p.name.c_str(),
                      p.line, p.nominal.x, p.nominal.y, p.nominal.z, p.measured.x, p.measured.y,
                      p.measured.z, p.deviation());
      else
        out += format("%-10s %5d  %9.4f %9.4f %9.4f  %30s  %10s\n", p.name.c_str(), p.line,
                      p.nominal.x, p.nominal.y, p.nominal.z, "not measured", "-");
    }
    ReportSummary s = summarise(points);
    out += std::string(92, '-') + "\n";
    if (s.measured > 0)
      out += format(
          "%d of %d points measured; deviation mean %+.4f, std dev %.4f, min %+.4f, max %+.4f "
          "(%s)\n",
          s.measured, s.count, s.mean, s.stddev, s.min, s.max, unit.c_str());
    else
      out += format("0 of %d points measured; no deviation statistics\n", s.count);
  }
  if (!features.empty()) {
    out += "\n";
    for (const auto& f : features) out += feature_text(f, unit) + "\n";
  }
  return out;
}

std::string report_csv(const std::vector<MeasuredPoint>& points, const std::string& unit) {
  const std::string u = "_" + unit;
  std::string out = "name,line,nominal_x" + u + ",nominal_y" + u + ",nominal_z" + u +
                    ",i,j,k,tip_radius" + u + ",measured_x" + u + ",measured_y" + u +
                    ",measured_z" + u + ",deviation" + u + "\n";
  for (const auto& p : points) {
    if (p.measured_ok)
      out +=
          format("%s,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n", p.name.c_str(),
                 p.line, p.nominal.x, p.nominal.y, p.nominal.z, p.vector.x, p.vector.y, p.vector.z,
                 p.radius, p.measured.x, p.measured.y, p.measured.z, p.deviation());
    else
      out += format("%s,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,,,,\n", p.name.c_str(), p.line,
                    p.nominal.x, p.nominal.y, p.nominal.z, p.vector.x, p.vector.y, p.vector.z,
                    p.radius);
  }
  return out;
}

std::string features_csv(const std::vector<FeatureResult>& features, const std::string& unit) {
  const std::string u = "_" + unit;
  std::string out = "name,kind,line,status,points,centre_x" + u + ",centre_y" + u + ",centre_z" +
                    u + ",i,j,k,diameter" + u + ",radius" + u + ",rms" + u + ",peak_to_valley" + u +
                    "\n";
  for (const auto& f : features) {
    out += f.name + "," + f.kind + "," + std::to_string(f.line) + "," + fit_status_text(f.status) +
           "," + std::to_string(f.points) + ",";
    if (!f.ok()) {
      out += ",,,,,,,,\n";
      continue;
    }
    out += format("%.6f,%.6f,%.6f,", f.centre.x, f.centre.y, f.centre.z);
    out += f.has_direction()
               ? format("%.6f,%.6f,%.6f,", f.direction.x, f.direction.y, f.direction.z)
               : std::string(",,,");
    out += f.has_radius() ? format("%.6f,%.6f,", 2 * f.radius, f.radius) : std::string(",,");
    out += format("%.6f,%.6f\n", f.rms, f.peak_to_valley);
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
    else if (c == '"')
      o += "&quot;";
    else
      o += c;
  }
  return o;
}
}  // namespace

// A page: the heading (program, date, unit, tolerance), one bar per point
// centred on the zero line with its value printed at its end, the tolerance
// band shaded with ticks at its edges (bars outside it are red), then a
// panel with the features. The page is at least wide enough for the
// heading, however few points there are.
std::string report_svg(const std::vector<MeasuredPoint>& points,
                       const std::vector<FeatureResult>& features, const ReportInfo& info) {
  ReportSummary s = summarise(points);
  const double tolerance = info.tolerance;
  const std::string unit = esc(info.unit);
  const int n = std::max<int>(1, static_cast<int>(points.size()));
  const double bar = 36, gap = 12, left = 90, top = 90, plot_h = 300, min_width = 820;
  const double plot_w = n * (bar + gap);
  const double feature_row = 18,
               features_h = features.empty() ? 0 : 50 + feature_row * features.size();
  const double width = std::max(min_width, left + plot_w + 40);
  const double plot_bottom = top + plot_h;
  const double features_top = plot_bottom + 90;
  const double height = features_top + features_h + 30;
  double scale = std::max(s.max_abs, tolerance) * 1.3;
  if (!(scale > 0)) scale = 1e-3;
  auto y_of = [&](double v) { return top + plot_h / 2 - v / scale * (plot_h / 2); };
  std::string out;
  out += format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      width, height, width, height);
  out += format(
      "<text x=\"20\" y=\"28\" font-size=\"18\" font-weight=\"bold\">Measurement report: "
      "%s</text>\n",
      esc(info.program).c_str());
  out += format("<text x=\"20\" y=\"50\">%s; unit %s; tolerance &#177;%.4f %s</text>\n",
                esc(info.date).c_str(), unit.c_str(), tolerance, unit.c_str());
  if (s.measured > 0)
    out += format(
        "<text x=\"20\" y=\"70\">Deviation along the approach vector: %d of %d points "
        "measured, mean %+.4f, std dev %.4f, max |dev| %.4f %s</text>\n",
        s.measured, s.count, s.mean, s.stddev, s.max_abs, unit.c_str());
  else
    out += format(
        "<text x=\"20\" y=\"70\">Deviation along the approach vector: 0 of %d points "
        "measured</text>\n",
        s.count);
  out += format("<rect x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"#e6f4e6\"/>\n",
                left, y_of(tolerance), plot_w, y_of(-tolerance) - y_of(tolerance));
  // Axis ticks: the tolerance's edges, zero and the plot's edges.
  struct Tick {
    double v;
    const char* colour;
    const char* label;
  };
  const Tick ticks[] = {{scale / 1.3 * 1.25, "#cccccc", ""},
                        {tolerance, "#4a9a4a", " tol"},
                        {0.0, "black", ""},
                        {-tolerance, "#4a9a4a", " tol"},
                        {-scale / 1.3 * 1.25, "#cccccc", ""}};
  out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"black\"/>\n", left,
                top, left, plot_bottom);
  for (const Tick& t : ticks) {
    // The outer ticks are left out when they would crowd the tolerance's.
    if (*t.label == '\0' && t.v != 0.0 && std::fabs(std::fabs(t.v) - tolerance) < scale * 0.1)
      continue;
    out += format(
        "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>\n"
        "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"black\"/>\n"
        "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%+.4f%s</text>\n",
        left, y_of(t.v), left + plot_w, y_of(t.v), t.colour, left - 5, y_of(t.v), left, y_of(t.v),
        left - 8, y_of(t.v) + 4, t.v, t.label);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    double x = left + static_cast<double>(i) * (bar + gap) + gap / 2;
    double cx = x + bar / 2;
    if (p.measured_ok) {
      double d = p.deviation();
      double y0 = y_of(0), y1 = y_of(d);
      out += format(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"%s\"><title>%s: "
          "%+.5f</title></rect>\n",
          x, std::min(y0, y1), bar, std::max(1.0, std::fabs(y1 - y0)),
          std::fabs(d) <= tolerance ? "#3a7bd5" : "#d53a3a", esc(p.name).c_str(), d);
      // The value at the bar's end, written along the bar.
      double ly = d >= 0 ? std::min(y0, y1) - 4 : std::max(y0, y1) + 4;
      out += format(
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"%s\" "
          "transform=\"rotate(-90 %.1f %.1f)\" dominant-baseline=\"middle\">%+.4f</text>\n",
          cx, ly, d >= 0 ? "start" : "end", cx, ly, d);
    } else {
      out +=
          format("<text x=\"%.1f\" y=\"%.1f\" fill=\"#d53a3a\" text-anchor=\"middle\">n/m</text>\n",
                 cx, y_of(0) - 4);
    }
    out += format("<text x=\"%.1f\" y=\"%.1f\" transform=\"rotate(45 %.1f %.1f)\">%s</text>\n",
                  x + 4, plot_bottom + 16, x + 4, plot_bottom + 16, esc(p.name).c_str());
  }
  out += format(
      "<text x=\"%.0f\" y=\"%.0f\">green band: tolerance &#177;%.4f %s; red bars lie "
      "outside it</text>\n",
      left, plot_bottom + 75, tolerance, unit.c_str());
  if (!features.empty()) {
    double y = features_top;
    out += format(
        "<text x=\"20\" y=\"%.0f\" font-size=\"15\" font-weight=\"bold\">Features "
        "(%s)</text>\n",
        y, unit.c_str());
    y += 24;
    const double cols[] = {20, 120, 185, 400, 490, 670, 750};
    const char* heads[] = {
        "name", "kind", "centre", "diameter", "normal / axis / direction", "RMS", "peak to valley"};
    for (int c = 0; c < 7; ++c)
      out += format("<text x=\"%.0f\" y=\"%.0f\" font-weight=\"bold\">%s</text>\n", cols[c], y,
                    heads[c]);
    for (const auto& f : features) {
      y += feature_row;
      out += format("<text x=\"%.0f\" y=\"%.0f\">%s</text><text x=\"%.0f\" y=\"%.0f\">%s</text>\n",
                    cols[0], y, esc(f.name).c_str(), cols[1], y, f.kind.c_str());
      if (!f.ok()) {
        out += format("<text x=\"%.0f\" y=\"%.0f\" fill=\"#d53a3a\">%s: %s</text>\n", cols[2], y,
                      fit_status_text(f.status), esc(f.problem).c_str());
        continue;
      }
      out +=
          format("<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", cols[2], y, vec_text(f.centre).c_str());
      if (f.has_radius())
        out += format("<text x=\"%.0f\" y=\"%.0f\">%.4f</text>\n", cols[3], y, 2 * f.radius);
      if (f.has_direction())
        out += format("<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", cols[4], y,
                      vec_text(f.direction, "%.5f").c_str());
      out +=
          format("<text x=\"%.0f\" y=\"%.0f\">%.4f</text><text x=\"%.0f\" y=\"%.0f\">%.4f</text>\n",
                 cols[5], y, f.rms, cols[6], y, f.peak_to_valley);
    }
  }
  out += "</svg>\n";
  return out;
}

}  // namespace host
