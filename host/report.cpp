// The measurement report (see report.h).
#include "host/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

namespace host {

// The measured point is the centre of the tip's ball, so on a perfect part it lies one radius from
// the nominal point along the vector. What is left after taking that off is projected on the
// vector: nominal z 10, vector (0, 0, 1), radius 1 and measured z 11.02 give +0.02. A miss
// sideways does not count. The vector must have length 1, or the result is scaled.
double MeasuredPoint::deviation() const {
  CPoint3 d = measured - nominal - vector * radius;
  return d.x * vector.x + d.y * vector.y + d.z * vector.z;
}

// One pass gathers the sums from which mean and standard deviation follow. Points without a
// measurement raise only count; when there are no others, the statistics keep their initial
// values, so callers test measured > 0 before they print them.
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
    // The first measured point sets both min and max, whatever they held before; otherwise
    // deviations that are all positive could leave a starting value as the minimum.
    if (first || d < s.min) s.min = d;
    if (first || d > s.max) s.max = d;
    s.max_abs = std::max(s.max_abs, std::fabs(d));
    first = false;
  }
  if (s.measured > 0) {
    s.mean = sum / s.measured;
    // The sample variance, divided by n - 1. Deviations 0.01 and 0.03 give mean 0.02, sum2 0.0010
    // and (0.0010 - 2 * 0.0004) / 1 = 0.0002, a standard deviation of about 0.0141. A single point
    // gets 0 instead of 0 / 0.
    double var = s.measured > 1 ? (sum2 - s.measured * s.mean * s.mean) / (s.measured - 1) : 0.0;
    // With nearly equal deviations, rounding can push the difference just below zero, and its
    // square root would be NaN.
    s.stddev = var > 0 ? std::sqrt(var) : 0.0;
  }
  return s;
}

std::string utc_date_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  // The two systems take the arguments in opposite order. Both fill the caller's tm instead of a
  // buffer shared by the whole process.
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

namespace {

// The attribute makes the compiler check the arguments, from the second on, against the format
// string in the first.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result holds at most 1023 bytes and vsnprintf cuts what is longer, so text of free length is
// better appended to the result than passed through here.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// "%.Nf" of v without a negative zero: a value that rounds to zero has no
// sign (or "+" when a sign is asked for).
std::string fixed(double v, int decimals, bool sign = false) {
  // The sign is judged on the printed digits, not on v, because only they show whether the value
  // rounded to zero. With 4 decimals -0.00004 prints as "-0.0000" and becomes "0.0000" (or
  // "+0.0000"), while -0.00006 stays "-0.0001".
  std::string t = format(sign ? "%+.*f" : "%.*f", decimals, v);
  if (t[0] == '-' && t.find_first_of("123456789") == std::string::npos)
    t = sign ? "+" + t.substr(1) : t.substr(1);
  return t;
}

std::string vec_text(const CPoint3& p, int decimals) {
  return fixed(p.x, decimals) + " " + fixed(p.y, decimals) + " " + fixed(p.z, decimals);
}

// Directions and angles have no length unit, so their decimals are fixed, unlike those from
// unit_decimals.
constexpr int kDirectionDecimals = 6;
constexpr int kAngleDecimals = 4;

const char* direction_word(const FeatureResult& f) {
  return f.kind == "plane" ? "normal" : f.kind == "circle" ? "axis" : "direction";
}

// The UTF-8 sequence at text[i] that XML and a terminal can show: its
// length, or 0 for a control character, a byte that starts no valid
// sequence, or a non-character XML refuses (U+FFFE, U+FFFF).
size_t printable_length(const std::string& text, size_t i, bool keep_line_feed) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers and
  // pass for control characters.
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) return (c == '\t' || (c == '\n' && keep_line_feed)) ? 1 : 0;
  if (c < 0x7F) return 1;
  if (c == 0x7F) return 0;
  // The lead byte gives the length. 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could
  // only begin overlong forms, so all of them give 0.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  // Lead bytes above 0xF4 would pass U+10FFFF. The size test refuses a sequence cut off by the end
  // of the text, so the loop below does not read past it.
  if (len == 0 || c > 0xF4 || i + len > text.size()) return 0;
  // The shift leaves the lead byte's payload: 5, 4 or 3 bits for a length of 2, 3 or 4. For C3 A9
  // that is 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  unsigned u = c & (0x7Fu >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    u = (u << 6) | (d & 0x3Fu);
  }
  // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to 0,
  // below 0x800, and is refused as overlong.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < least[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  if (u >= 0x80 && u <= 0x9F) return 0;  // C1 controls (CSI, OSC, ...)
  if (u == 0xFFFE || u == 0xFFFF) return 0;
  return len;
}

// Copies what printable_length accepts and writes each refused byte as four characters, so an
// escape byte becomes \x1B. Only one byte is skipped at a time, so a good character right after a
// broken sequence is still found. A backslash already in the text is left alone, so the result
// cannot be turned back without doubt.
std::string visible(const std::string& text, bool keep_line_feed) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t len = printable_length(text, i, keep_line_feed);
    if (len == 0) {
      out += format("\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    out.append(text, i, len);
    i += len;
  }
  return out;
}

}  // namespace

// The fifth decimal keeps the resolution of inches close to that of millimetres: 0.00001 inch is
// about 0.00025 mm. Any unit word other than "inch" gets 4.
int unit_decimals(const std::string& unit) { return unit == "inch" ? 5 : 4; }

std::string length_text(double v, const std::string& unit, bool sign) {
  return fixed(v, unit_decimals(unit), sign);
}

// Formats with three decimals and strips what says nothing: 1500 gives "1.500" and then "1.5",
// 2000 gives "2.000", "2." and then "2". The decimal point stops the stripping of zeros, so 10000
// becomes "10" and not "1".
std::string seconds_text(int ms) {
  std::string t = fixed(ms / 1000.0, 3);
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

// Keeps line feeds, so that text of several lines still prints as such; a carriage return comes
// out as \x0D.
std::string terminal_text(const std::string& text) { return visible(text, true); }

std::string csv_text(const std::string& text) {
  std::string t = text;
  // A spreadsheet would take a cell that starts like this for a formula; the apostrophe makes it
  // text. It goes in before the quoting below, so "=a,b" gets both. The reports' numbers do not
  // pass through here, and a negative deviation stays a number.
  if (!t.empty() && std::string("=+-@\t\r").find(t[0]) != std::string::npos) t = "'" + t;
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string out = "\"";
  // Inside a quoted field a quote is written twice, as CSV readers expect.
  for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Going byte by byte is enough, since the four escaped characters are ASCII and do not occur
// inside a longer UTF-8 sequence. Apostrophes stay as they are, so an attribute that holds this
// text needs double quotes. A line feed becomes \x0A.
std::string xml_text(const std::string& text) {
  std::string o;
  for (char c : visible(text, false)) {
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

// The word in what picks the sentence and the fields that are read: position and direction use the
// two point fields, form only actual, and everything else (the sizes) nominal and actual. Only the
// last prints its deviation with a sign.
std::string check_text(const FeatureCheck& c, const std::string& unit) {
  const int d = unit_decimals(unit);
  const std::string u = " " + unit;
  std::string t = c.what + ": ";
  if (c.what == "position")
    t += "nominal " + vec_text(c.nominal_point, d) + u + ", actual " + vec_text(c.actual_point, d) +
         u + ", off by " + fixed(c.deviation, d) + u + ", tolerance " + fixed(c.tolerance, d) + u;
  else if (c.what == "direction")
    t += "nominal " + vec_text(c.nominal_point, kDirectionDecimals) + ", actual " +
         vec_text(c.actual_point, kDirectionDecimals) + ", angle " +
         fixed(c.deviation, kAngleDecimals) + " deg, tolerance " +
         fixed(c.tolerance, kAngleDecimals) + " deg";
  else if (c.what == "form")
    t += "peak to valley " + fixed(c.actual, d) + u + ", tolerance " + fixed(c.tolerance, d) + u;
  else
    t += "nominal " + fixed(c.nominal, d) + u + ", actual " + fixed(c.actual, d) + u +
         ", deviation " + fixed(c.deviation, d, true) + u + ", tolerance +/-" +
         fixed(c.tolerance, d) + u;
  return t + (c.pass ? ": pass" : ": FAIL");
}

namespace {

// What the fit gave (or why it gave nothing).
std::string fit_text(const FeatureResult& f, const std::string& unit) {
  const int d = unit_decimals(unit);
  const std::string u = " " + unit;
  // Without a fit there are no numbers to print, so the status and the problem stand in their
  // place, with a remark when tolerances were given but could not be applied.
  if (!f.ok())
    return std::string(fit_status_text(f.status)) + ", " + f.problem +
           (f.toleranced ? "; not judged against its nominals" : "");
  std::string t = "centre " + vec_text(f.centre, d) + u;
  if (f.has_radius())
    t += ", diameter " + fixed(2 * f.radius, d) + u + ", radius " + fixed(f.radius, d) + u;
  if (f.has_direction())
    t += std::string(", ") + direction_word(f) + " " + vec_text(f.direction, kDirectionDecimals);
  t += ", form RMS " + fixed(f.rms, d) + u + ", peak to valley " + fixed(f.peak_to_valley, d) + u;
  // A fit that succeeded can carry a remark too; it follows the numbers.
  if (!f.problem.empty()) t += "; " + f.problem;
  return t;
}

}  // namespace

std::string feature_text(const FeatureResult& f, const std::string& unit) {
  std::string t = "feature " + f.name + " (" + f.kind + ", line " + std::to_string(f.line) + ", " +
                  std::to_string(f.points) + " points): " + fit_text(f, unit);
  // A failed fit gets no verdict here, because fit_text has already said that it was not judged.
  if (f.toleranced && f.ok()) t += std::string("; ") + verdict_text(f.verdict());
  return t;
}

std::string report_table(const std::vector<MeasuredPoint>& points,
                         const std::vector<FeatureResult>& features, const std::string& unit) {
  std::string out;
  const std::string u = " (" + unit + ")";
  auto col = [&](double v, bool sign = false) {
    return format("%9s", length_text(v, unit, sign).c_str());
  };
  if (!points.empty()) {
    out += format("%-10s %5s  %30s  %30s  %16s\n", "point", "line", ("nominal" + u).c_str(),
                  ("measured centre" + u).c_str(), ("deviation" + u).c_str());
    // 98 is the width of the heading above: columns of 10, 5, 30, 30 and 16 characters and the 7
    // blanks between them.
    out += std::string(98, '-') + "\n";
    for (const auto& p : points) {
      std::string nominal = col(p.nominal.x) + " " + col(p.nominal.y) + " " + col(p.nominal.z);
      if (p.measured_ok)
        out +=
            format("%-10s %5d  %s  %s  %16s\n", p.name.c_str(), p.line, nominal.c_str(),
                   (col(p.measured.x) + " " + col(p.measured.y) + " " + col(p.measured.z)).c_str(),
                   length_text(p.deviation(), unit, true).c_str());
      else
        out += format("%-10s %5d  %s  %30s  %16s\n", p.name.c_str(), p.line, nominal.c_str(),
                      "not measured", "-");
    }
    ReportSummary s = summarise(points);
    out += std::string(98, '-') + "\n";
    if (s.measured > 0)
      out += format("%d of %d points measured; deviation mean %s, std dev %s, min %s, max %s%s\n",
                    s.measured, s.count, length_text(s.mean, unit, true).c_str(),
                    length_text(s.stddev, unit).c_str(), length_text(s.min, unit, true).c_str(),
                    length_text(s.max, unit, true).c_str(), u.c_str());
    else
      out += format("0 of %d points measured; no deviation statistics\n", s.count);
  }
  if (!features.empty()) {
    out += "\n";
    int judged = 0, failed = 0;
    for (const auto& f : features) {
      out += feature_text(f, unit) + "\n";
      for (const auto& c : f.checks) out += "  " + check_text(c, unit) + "\n";
      // Features without a verdict stay out of both counts. Each failed one is also judged, so
      // judged - failed below is the number that passed.
      if (f.verdict() != Verdict::kNotJudged) ++judged;
      if (f.verdict() == Verdict::kFail) ++failed;
    }
    if (judged > 0)
      out += format("%d of %d features judged against their nominals: %d pass, %d fail\n", judged,
                    static_cast<int>(features.size()), judged - failed, failed);
  }
  return out;
}

// The unit stands in the column names, which leaves the cells as bare numbers. Each row has the 13
// fields of the heading, whether the point was measured or not.
std::string report_csv(const std::vector<MeasuredPoint>& points, const std::string& unit) {
  const std::string u = "_" + unit;
  std::string out = "name,line,nominal_x" + u + ",nominal_y" + u + ",nominal_z" + u +
                    ",i,j,k,tip_radius" + u + ",measured_x" + u + ",measured_y" + u +
                    ",measured_z" + u + ",deviation" + u + "\n";
  constexpr int kCsvDecimals = 6;
  auto num = [](double v) { return fixed(v, kCsvDecimals); };
  for (const auto& p : points) {
    out += csv_text(p.name) + "," + std::to_string(p.line) + "," + num(p.nominal.x) + "," +
           num(p.nominal.y) + "," + num(p.nominal.z) + "," + num(p.vector.x) + "," +
           num(p.vector.y) + "," + num(p.vector.z) + "," + num(p.radius) + ",";
    // The radius has already written its comma, so three more commas make the four empty fields:
    // measured x, y, z and the deviation.
    if (p.measured_ok)
      out += num(p.measured.x) + "," + num(p.measured.y) + "," + num(p.measured.z) + "," +
             num(p.deviation()) + "\n";
    else
      out += ",,,\n";
  }
  return out;
}

std::string features_csv(const std::vector<FeatureResult>& features, const std::string& unit) {
  const std::string u = "_" + unit;
  std::string out = "name,kind,line,status,points,centre_x" + u + ",centre_y" + u + ",centre_z" +
                    u + ",i,j,k,diameter" + u + ",radius" + u + ",rms" + u + ",peak_to_valley" + u +
                    ",verdict,position_off" + u + ",position_tol" + u + ",size_deviation" + u +
                    ",size_tol" + u + ",form_tol" + u + ",direction_angle_deg,direction_tol_deg\n";
  constexpr int kCsvDecimals = 6;
  auto num = [](double v) { return fixed(v, kCsvDecimals); };
  for (const auto& f : features) {
    out += csv_text(f.name) + "," + f.kind + "," + std::to_string(f.line) + "," +
           fit_status_text(f.status) + "," + std::to_string(f.points) + ",";
    // Ten commas for the ten fields skipped: centre and direction with three each, then diameter,
    // radius, rms and peak to valley. A column added to the branch below needs another comma here.
    if (!f.ok()) {
      out += ",,,,,,,,,,";
    } else {
      out += num(f.centre.x) + "," + num(f.centre.y) + "," + num(f.centre.z) + ",";
      out += f.has_direction()
                 ? num(f.direction.x) + "," + num(f.direction.y) + "," + num(f.direction.z) + ","
                 : std::string(",,,");
      out += f.has_radius() ? num(2 * f.radius) + "," + num(f.radius) + "," : std::string(",,");
      out += num(f.rms) + "," + num(f.peak_to_valley) + ",";
    }
    // Written without a comma after it, because each kind of check below begins with its own.
    out += f.toleranced ? verdict_text(f.verdict()) : "";
    // Deviation and tolerance of each kind of check, empty when not checked.
    const char* kinds[] = {"position", "size", "form", "direction"};
    // The order of kinds must match the last seven column names. A diameter and a radius check
    // share the size columns; if a feature had several checks of one kind, the last would be
    // shown.
    for (const char* kind : kinds) {
      const FeatureCheck* c = nullptr;
      for (const auto& k : f.checks)
        if (k.what == kind ||
            (std::string(kind) == "size" && (k.what == "diameter" || k.what == "radius")))
          c = &k;
      // Form has only a tolerance column; its measured value is already in the row as
      // peak_to_valley. The other kinds fill two fields, or leave two empty.
      if (std::string(kind) == "form")
        out += "," + (c ? num(c->tolerance) : std::string());
      else
        out += "," + (c ? num(c->deviation) + "," + num(c->tolerance) : std::string(","));
    }
    out += "\n";
  }
  return out;
}

// Meant to run before measuring, so that a report that cannot be written is known early. On
// failure, why holds the reason for the user.
bool prepare_report_folder(const std::string& dir, std::string& why) {
  namespace fs = std::filesystem;
  // The calls that take an error code report failure through it instead of throwing.
  std::error_code ec;
  fs::path path = fs::u8path(dir);
  if (fs::exists(path, ec) && !fs::is_directory(path, ec)) {
    why = dir + " is not a folder";
    return false;
  }
  // create_directory makes one level only, so the parent folder must exist already.
  if (!fs::exists(path, ec) && !fs::create_directory(path, ec)) {
    why = "cannot make the folder " + dir + ": " + ec.message();
    return false;
  }
  // A file of our own, removed again: the folder's permissions, a full or
  // read-only disk all show here, before anything is measured.
  const std::string probe = dir + "/.drova-report-check";
  if (!write_report_file(probe, "", why)) return false;
  // The result is not looked at: the write has succeeded, and that was the question.
  fs::remove(fs::u8path(probe), ec);
  return true;
}

bool write_report_file(const std::string& path, const std::string& text, std::string& why) {
  // Cleared first, so that an error left by some earlier call is not given as the reason below.
  errno = 0;
  std::ofstream f(std::filesystem::u8path(path), std::ios::binary);
  if (f) f << text;
  // The stream buffers, so a full disk may show only when the rest is flushed. Closing before the
  // last test lets that failure count; the destructor would swallow it.
  if (f) f.close();
  if (f) return true;
  why = "cannot write " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
  return false;
}

std::string svg_page_name(int page) {
  return page <= 1 ? "report.svg" : "report-" + std::to_string(page) + ".svg";
}

namespace {

// The page in user units of a quarter millimetre; text is monospaced, so
// that a line's width follows from its characters and nothing is cut.
constexpr double kUnitsPerMm = 4.0;
constexpr double kPageW = kPageWidthMm * kUnitsPerMm, kPageH = kPageHeightMm * kUnitsPerMm;
constexpr double kMargin = 60;  // 15 mm: inside what printers leave on A4 and Letter
constexpr double kFont = 12, kTitleFont = 16;
// DejaVu Sans Mono and its kind advance 0.602 em; a little more is allowed.
constexpr double kCharWidth = 0.61;
constexpr double kRow = 16, kLine = 18;
// The conversion cuts off the fraction, so a full line stays inside the margins. Every text width
// on the page rests on kCharWidth and a monospaced font.
constexpr int kTextColumns = static_cast<int>((kPageW - 2 * kMargin) / (kFont * kCharWidth));
constexpr int kTitleColumns = static_cast<int>((kPageW - 2 * kMargin) / (kTitleFont * kCharWidth));
// The point rows: name, line, deviation, the bar between the plot's edges,
// and "out" for a deviation outside the tolerance.
constexpr int kNameColumns = 22;
constexpr int kIndent = 2;  // characters: a feature's details under its name
// The two "Right" columns are where right-aligned text ends. A full name of 22 characters ends
// near 60 + 22 * 12 * 0.61 = 221, left of the line number that ends at 250.
constexpr double kLineRight = 250, kDeviationRight = 380, kPlotLeft = 400, kPlotRight = 740,
                 kOutLeft = 750;
const char* const kInColour = "#3a7bd5";
const char* const kOutColour = "#d53a3a";
const char* const kBandColour = "#dff0df";

// The code points of UTF-8 text (the program's names are UTF-8).
std::vector<std::string> code_points(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // Starts at 1, so that even a stray continuation byte moves the loop on.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Text cut into lines of at most columns characters: at blanks where there
// are any, else in the middle of a word.
std::vector<std::string> wrap(const std::string& text, int columns) {
  // visible comes first, so that an escaped byte counts with the four characters it will take.
  // Cutting between code points instead of bytes keeps each UTF-8 sequence whole.
  std::vector<std::string> cps = code_points(visible(text, false)), lines;
  size_t start = 0;
  while (start < cps.size()) {
    // end is the first character of the next line. "ab cd ef" in 4 columns: end falls on "d",
    // moves back to the blank before "cd", and the lines become "ab", "cd" and "ef". columns must
    // be at least 1, or the loop would not advance.
    size_t end = std::min(cps.size(), start + static_cast<size_t>(columns));
    if (end < cps.size()) {
      size_t blank = end;
      while (blank > start && cps[blank] != " ") --blank;
      // When no blank was found, blank has reached start, and the word is cut at the full width.
      if (blank > start) end = blank;
    }
    std::string line;
    for (size_t i = start; i < end; ++i) line += cps[i];
    lines.push_back(line);
    start = end;
    while (start < cps.size() && cps[start] == " ") ++start;
  }
  // Empty text still gives one line, so a point with an empty name keeps a row of normal height.
  if (lines.empty()) lines.push_back("");
  return lines;
}

std::string text_at(double x, double y, const std::string& text, const char* extra = "") {
  // The text is appended outside format and so is not bound by its buffer. y is the baseline of
  // the letters, not their top. extra goes in unescaped and must begin with a blank.
  return format("<text x=\"%.1f\" y=\"%.1f\"%s>", x, y, extra) + xml_text(text) + "</text>\n";
}

// A piece of a page: its height and how it is drawn with its top at y.
struct Block {
  // Drawing is put off because y is known only once the blocks have been shared out over the
  // pages; until then the height is all that is needed.
  double height;
  std::function<std::string(double)> draw;
  // The values also index the array of repeated headings in report_svg, so their order must match
  // that array.
  enum Section { kHeading, kPointRow, kFeature } section = kHeading;
  bool point_row() const { return section == kPointRow; }
};

}  // namespace

// Pages: a heading on each (program, date, machine, probe and tip, unit,
// tolerance, page number), the statistics on the first, then one row per
// point (name wrapped, line, deviation, a bar centred on the zero line over
// the shaded tolerance band), then the features with their checks. A page
// that continues the points repeats their column heading.
std::vector<std::string> report_svg(const std::vector<MeasuredPoint>& points,
                                    const std::vector<FeatureResult>& features,
                                    const ReportInfo& info) {
  ReportSummary s = summarise(points);
  const std::string& unit = info.unit;
  const std::string u = " " + unit;
  const double tolerance = info.tolerance;
  // The factor leaves room beside the longest bar or the band. With a largest deviation of 0.05
  // and a tolerance of 0.1 the scale is 0.13, and the band's right edge lies at 570 + 0.1 / 0.13 *
  // 170, about 701 of 740.
  double scale = std::max(s.max_abs, tolerance) * 1.3;
  // With no deviation and no tolerance the scale would be 0, and x_of would divide by it.
  if (!(scale > 0)) scale = 1e-3;
  const double zero_x = (kPlotLeft + kPlotRight) / 2, half = (kPlotRight - kPlotLeft) / 2;
  auto x_of = [&](double v) { return zero_x + v / scale * half; };

  // The heading's lines: the title, then the rest.
  std::vector<std::string> title = wrap("Measurement report: " + info.program, kTitleColumns);
  std::string where = info.date + "; machine " + (info.machine.empty() ? "-" : info.machine) +
                      "; probe " + (info.probe.empty() ? "-" : info.probe) + ", tip " +
                      (info.tip.empty() ? "-" : info.tip);
  if (!info.tip.empty() && info.tip_diameter > 0)
    where += " (diameter " + length_text(info.tip_diameter, unit) + u + ")";
  std::vector<std::string> heading = wrap(where, kTextColumns);
  std::string stats = s.measured > 0
                          ? "Deviation along the approach vector: " + std::to_string(s.measured) +
                                " of " + std::to_string(s.count) + " points measured, mean " +
                                length_text(s.mean, unit, true) + u + ", std dev " +
                                length_text(s.stddev, unit) + u + ", min " +
                                length_text(s.min, unit, true) + u + ", max " +
                                length_text(s.max, unit, true) + u
                          : "Deviation along the approach vector: 0 of " + std::to_string(s.count) +
                                " points measured";
  std::vector<std::string> first_only = wrap(stats, kTextColumns);
  for (const auto& l :
       wrap("Bars: the deviation of each point; green band: the tolerance +/-" +
                length_text(tolerance, unit) + u + "; red bars and \"out\": outside it.",
            kTextColumns))
    first_only.push_back(l);
  // From the top margin: the title's lines, then the heading's lines (the
  // page number's among them), then a gap.
  const double title_height = kTitleFont + static_cast<double>(title.size() - 1) * (kTitleFont + 4);
  // Must agree with the lines drawn further down: the 1 is the line with unit, tolerance and page
  // number, and first_only appears on page 1 alone. One title line and one heading line make 16 +
  // 8 + 2 * 18 + 12 = 72 on a later page.
  auto heading_height = [&](int page) {
    size_t lines = heading.size() + 1 + (page == 1 ? first_only.size() : 0);
    return title_height + 8 + kLine * static_cast<double>(lines) + 12;
  };

  // The blocks in reading order.
  std::vector<Block> blocks;
  auto points_heading = [&](bool continued) {
    Block b;
    b.height = kLine * 2 + 8;
    // The drawing refers to locals of report_svg, which are still there when the pages are drawn;
    // continued is a parameter of the enclosing lambda and has to be copied.
    b.draw = [&, continued](double y) {
      std::string o = text_at(kMargin, y + kLine, continued ? "Points (continued)" : "Points",
                              " font-weight=\"bold\"");
      double hy = y + 2 * kLine;
      o += text_at(kMargin, hy, "point", " font-weight=\"bold\"");
      o += text_at(kLineRight, hy, "line", " font-weight=\"bold\" text-anchor=\"end\"");
      o += text_at(kDeviationRight, hy, "deviation (" + unit + ")",
                   " font-weight=\"bold\" text-anchor=\"end\"");
      o += text_at(kPlotLeft, hy, length_text(-scale, unit, true) + u, " text-anchor=\"start\"");
      o += text_at(zero_x, hy, "0", " text-anchor=\"middle\"");
      o += text_at(kPlotRight, hy, length_text(scale, unit, true) + u, " text-anchor=\"end\"");
      return o;
    };
    return b;
  };
  if (!points.empty()) blocks.push_back(points_heading(false));
  for (const auto& p : points) {
    std::vector<std::string> name = wrap(p.name, kNameColumns);
    Block b;
    b.section = Block::kPointRow;
    b.height = kRow * static_cast<double>(name.size());
    // p refers to an element of points and outlives the loop's turn; name is local to the turn and
    // so is copied.
    b.draw = [&, name](double y) {
      std::string o;
      double base = y + kRow - 4;
      for (size_t i = 0; i < name.size(); ++i)
        o += text_at(kMargin, base + kRow * static_cast<double>(i), name[i]);
      o += text_at(kLineRight, base, std::to_string(p.line), " text-anchor=\"end\"");
      if (!p.measured_ok) {
        o += text_at(kDeviationRight, base, "not measured",
                     format(" text-anchor=\"end\" fill=\"%s\"", kOutColour).c_str());
        return o;
      }
      double d = p.deviation();
      // A deviation exactly at the tolerance is still inside.
      bool in = std::fabs(d) <= tolerance;
      o += text_at(kDeviationRight, base, length_text(d, unit, true), " text-anchor=\"end\"");
      double x0 = x_of(0), x1 = x_of(d);
      // A rectangle cannot have a negative width, so a negative deviation starts at its own end
      // and runs to the zero line. The least width of 1 keeps a deviation of zero visible.
      o += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
                  std::min(x0, x1), y + 3, std::max(1.0, std::fabs(x1 - x0)), kRow - 6,
                  in ? kInColour : kOutColour);
      if (!in) o += text_at(kOutLeft, base, "out", format(" fill=\"%s\"", kOutColour).c_str());
      return o;
    };
    blocks.push_back(b);
  }
  auto features_heading = [&](bool continued) {
    Block b;
    b.height = kLine + 12;
    b.draw = [&, continued](double y) {
      return text_at(kMargin, y + kLine + 6,
                     "Features (" + unit + ")" + (continued ? " (continued)" : ""),
                     " font-weight=\"bold\"");
    };
    return b;
  };
  if (!features.empty()) blocks.push_back(features_heading(false));
  for (const auto& f : features) {
    // The feature's line, then one per check, each wrapped; a fit that gave
    // no numbers or a failed check in red.
    struct Line {
      std::string text;
      bool red;
      bool bold;  // the feature's own line; the others are indented
    };
    std::vector<Line> lines;
    std::string verdict = f.toleranced ? std::string(": ") + verdict_text(f.verdict()) : "";
    for (const auto& l : wrap(f.name + " (" + f.kind + ", line " + std::to_string(f.line) + ", " +
                                  std::to_string(f.points) + " points)" + verdict,
                              kTextColumns))
      lines.push_back({l, f.verdict() == Verdict::kFail, true});
    // Wrapped narrower by the indent, since these lines are drawn that much further to the right.
    for (const auto& l : wrap(fit_text(f, unit), kTextColumns - kIndent))
      lines.push_back({l, !f.ok(), false});
    for (const auto& c : f.checks)
      for (const auto& l : wrap(check_text(c, unit), kTextColumns - kIndent))
        lines.push_back({l, !c.pass, false});
    Block b;
    b.section = Block::kFeature;
    b.height = kLine * static_cast<double>(lines.size()) + 6;
    // lines belongs to this turn of the loop, so the block keeps a copy.
    b.draw = [lines](double y) {
      std::string o;
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string extra = lines[i].bold ? " font-weight=\"bold\"" : "";
        if (lines[i].red) extra += format(" fill=\"%s\"", kOutColour);
        double x = kMargin + (lines[i].bold ? 0 : kIndent * kFont * kCharWidth);
        o += text_at(x, y + kLine * static_cast<double>(i + 1), lines[i].text, extra.c_str());
      }
      return o;
    };
    blocks.push_back(b);
  }

  // Pages: blocks in order; a point row or a feature that starts a page
  // gets its section's heading again. A block taller than a page (a feature
  // with thousands of points missing) runs over the page's end rather than
  // being cut.
  const Block continued[] = {Block(), points_heading(true), features_heading(true)};
  // Points into blocks or continued; neither may change from here until the pages are drawn.
  struct Placed {
    const Block* block;
    double y;
  };
  // Starts with one page, so a program with neither points nor features still yields a page with
  // its heading.
  std::vector<std::vector<Placed>> pages(1);
  double y = kMargin + heading_height(1);
  const double bottom = kPageH - kMargin;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    // A section's heading stays with its first row.
    double needed =
        b.height +
        (b.section == Block::kHeading && i + 1 < blocks.size() ? blocks[i + 1].height : 0);
    // A page that holds nothing yet takes the block whatever its height; otherwise a first block
    // that is too tall would leave an empty page before it.
    if (!pages.back().empty() && y + needed > bottom) {
      pages.emplace_back();
      y = kMargin + heading_height(static_cast<int>(pages.size()));
      // A heading that opens a page needs no other above it. Rows get the "(continued)" one, found
      // by their section.
      if (b.section != Block::kHeading) {
        pages.back().push_back({&continued[b.section], y});
        y += continued[b.section].height;
      }
    }
    pages.back().push_back({&b, y});
    y += b.height;
  }

  std::vector<std::string> out;
  // The number of pages is settled only now, which is why "page n of count" is written here and
  // not with the rest of the heading.
  const int count = static_cast<int>(pages.size());
  for (int n = 1; n <= count; ++n) {
    const auto& placed = pages[static_cast<size_t>(n - 1)];
    // Width and height give the paper size in millimetres, while the viewBox maps it to the user
    // units used by every coordinate below.
    std::string o = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0fmm\" height=\"%.0fmm\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans Mono, Liberation Mono, monospace\" "
        "font-size=\"%.0f\">\n"
        "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
        kPageWidthMm, kPageHeightMm, kPageW, kPageH, kFont);
    double hy = kMargin + kTitleFont;
    for (const auto& t : title) {
      o += text_at(kMargin, hy, t,
                   format(" font-size=\"%.0f\" font-weight=\"bold\"", kTitleFont).c_str());
      hy += kTitleFont + 4;
    }
    // Starts from the same title height and gap of 8 that heading_height counts; moving one
    // without the other would let the heading run into the blocks.
    hy = kMargin + title_height + 8 + kLine - 4;
    std::vector<std::string> lines = heading;
    lines.push_back("unit " + unit + "; tolerance +/-" + length_text(tolerance, unit) + u +
                    "; page " + std::to_string(n) + " of " + std::to_string(count));
    if (n == 1) lines.insert(lines.end(), first_only.begin(), first_only.end());
    for (const auto& l : lines) {
      o += text_at(kMargin, hy, l);
      hy += kLine;
    }
    // The tolerance band and the zero line behind the page's point rows.
    double top = -1, end = -1;
    // All points come before the features, so the point rows on a page follow each other without a
    // gap and one rectangle covers them. -1 means none found, as real positions start below the
    // margin.
    for (const auto& p : placed)
      if (p.block->point_row()) {
        if (top < 0) top = p.y;
        end = p.y + p.block->height;
      }
    if (top >= 0) {
      o +=
          format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
                 x_of(-tolerance), top, x_of(tolerance) - x_of(-tolerance), end - top, kBandColour);
      o += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
                  zero_x, top, zero_x, end);
    }
    // Comes after the band and the zero line, because SVG paints later elements over earlier ones
    // and the band would hide the bars.
    for (const auto& p : placed) o += p.block->draw(p.y);
    o += "</svg>\n";
    out.push_back(o);
  }
  return out;
}

}  // namespace host
