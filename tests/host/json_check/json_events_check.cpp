// host_json_check: validates drova-host's JSON output against the table of
// event kinds below. Every line must be one JSON object with a known
// "event", its required fields of the right types (no field the table does
// not know), and a "time" in seconds that never goes back. With kinds named
// on the command line, each of them must occur.
//   host_json_check OUTPUT.json [KIND...]
// Exit status 0 when the output fits; otherwise one line per problem.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The OrNull types accept null as a value; that is separate from a field being absent, which
// Field::required governs.
enum class Type {
  kInteger,
  kNumber,
  kNumberOrNull,
  kString,
  kStringOrNull,
  kBool,
  kPoint,        // [x, y, z]
  kPointOrNull,  // [x, y, z] or null
  kPairOrNull,   // [a, b] or null
  kPair,
  kArray,
  kObjectOrNull
};

// One row of the table. A field that is not required may be missing, but when it is present its
// type is checked all the same.
struct Field {
  const char* name;
  Type type;
  bool required;
};

// The event kinds of drova-host and their fields.
const std::map<std::string, std::vector<Field>>& schema() {
  // Built on the first call and shared after that. "event" and "time" are not listed because main
  // checks them for every kind; any other field must be entered here or its line is reported.
  static const std::map<std::string, std::vector<Field>> table = {
      {"socket",
       {{"address", Type::kString, false},
        {"port", Type::kInteger, false},
        {"ok", Type::kBool, false},
        {"closed", Type::kBool, false},
        {"error", Type::kString, false}}},
      {"init", {{"text", Type::kString, true}}},
      {"complete",
       {{"request", Type::kString, true},
        {"line", Type::kInteger, true},
        {"point", Type::kPointOrNull, true},
        {"axes", Type::kPointOrNull, false},
        {"vector", Type::kPoint, false},
        {"value", Type::kNumber, false},
        {"angles", Type::kPair, false}}},
      {"hit",
       {{"point", Type::kPointOrNull, true},
        {"vector", Type::kPointOrNull, true},
        {"angles", Type::kPairOrNull, true},
        {"value", Type::kNumberOrNull, true}}},
      {"readout", {{"position", Type::kPointOrNull, true}, {"angles", Type::kPairOrNull, true}}},
      {"message", {{"id", Type::kInteger, false}, {"text", Type::kString, true}}},
      {"messagebox",
       {{"id", Type::kInteger, true},
        {"style", Type::kInteger, true},
        {"text", Type::kString, true},
        {"answer", Type::kInteger, true}}},
      {"error", {{"text", Type::kString, true}, {"kind", Type::kInteger, true}}},
      {"command", {{"id", Type::kInteger, true}, {"arg", Type::kInteger, true}}},
      {"flag",
       {{"request", Type::kString, true},
        {"line", Type::kInteger, true},
        {"flag", Type::kInteger, true},
        {"on", Type::kInteger, true}}},
      {"note",
       {{"text", Type::kString, false},
        {"line", Type::kInteger, false},
        {"dropped", Type::kBool, false},
        {"inmanual", Type::kInteger, false},
        {"positions", Type::kInteger, false},
        {"custom", Type::kInteger, false},
        {"result", Type::kInteger, false},
        {"ints", Type::kArray, false},
        {"doubles", Type::kArray, false},
        {"warning", Type::kString, false},
        {"tip", Type::kString, false},
        {"calibrated", Type::kBool, false},
        {"diameter", Type::kNumber, false}}},
      {"point",
       {{"name", Type::kString, true},
        {"line", Type::kInteger, true},
        {"nominal", Type::kPoint, true},
        {"vector", Type::kPoint, true},
        {"measured", Type::kPointOrNull, true},
        {"deviation", Type::kNumberOrNull, true}}},
      {"feature",
       {{"name", Type::kString, true},
        {"kind", Type::kString, true},
        {"line", Type::kInteger, true},
        {"status", Type::kString, true},
        {"points", Type::kInteger, true},
        {"used", Type::kArray, true},
        {"centre", Type::kPoint, false},
        {"normal", Type::kPoint, false},
        {"axis", Type::kPoint, false},
        {"direction", Type::kPoint, false},
        {"radius", Type::kNumber, false},
        {"diameter", Type::kNumber, false},
        {"rms", Type::kNumber, false},
        {"peak_to_valley", Type::kNumber, false},
        {"problem", Type::kString, false},
        {"verdict", Type::kString, false},
        {"checks", Type::kArray, false}}},
      {"report",
       {{"count", Type::kInteger, true},
        {"measured", Type::kInteger, true},
        {"unit", Type::kString, true},
        {"statistics", Type::kObjectOrNull, true},
        {"features", Type::kInteger, true}}},
      {"stop", {{"text", Type::kString, true}}},
      {"check",
       {{"program", Type::kString, true},
        {"ok", Type::kBool, true},
        {"problems", Type::kArray, true}}},
      {"summary",
       {{"status", Type::kInteger, true},
        {"stopped", Type::kBool, true},
        {"error", Type::kStringOrNull, true},
        {"failed", Type::kArray, true},
        // The driver's own pause record; null from a driver without it.
        {"pauses", Type::kObjectOrNull, true}}},
  };
  return table;
}

// True for an array of exactly n numbers, so a point with two or four coordinates is refused, as
// is one with a null among them.
bool numbers(const json& v, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (const auto& x : v)
    if (!x.is_number()) return false;
  return true;
}

bool fits(const json& v, Type t) {
  switch (t) {
    case Type::kInteger:
      // The library goes by how the number is written: 3 is an integer, 3.0 is a floating-point
      // value and does not fit. kNumber takes both.
      return v.is_number_integer();
    case Type::kNumber:
      return v.is_number();
    case Type::kNumberOrNull:
      return v.is_number() || v.is_null();
    case Type::kString:
      return v.is_string();
    case Type::kStringOrNull:
      return v.is_string() || v.is_null();
    case Type::kBool:
      return v.is_boolean();
    case Type::kPoint:
      return numbers(v, 3);
    case Type::kPointOrNull:
      return v.is_null() || numbers(v, 3);
    case Type::kPairOrNull:
      return v.is_null() || numbers(v, 2);
    case Type::kPair:
      return numbers(v, 2);
    case Type::kArray:
      // What the array holds is not looked at; the same goes for the members of an object below.
      return v.is_array();
    case Type::kObjectOrNull:
      return v.is_object() || v.is_null();
  }
  return false;
}

}  // namespace

// Problems are collected through the whole file and printed at the end, so one run shows them all.
// Status 2 means the check could not start, 1 that the output does not fit.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host_json_check OUTPUT.json [KIND...]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> problems;
  std::set<std::string> seen;
  // Starting from 0 makes a negative first time a problem. Equal times are accepted.
  double last_time = 0;
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    // Captures the line number and text by reference, so each report names the line being read at
    // that moment.
    auto problem = [&](const std::string& what) {
      problems.push_back("line " + std::to_string(number) + ": " + what + ": " + text);
    };
    // The false turns exceptions off: text that does not parse comes back as a discarded value,
    // which the next test reports. An empty line ends up there too.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      problem("not a JSON object");
      continue;
    }
    // contains comes first because operator[] on a missing key would insert a null into the
    // object.
    if (!j.contains("event") || !j["event"].is_string()) {
      problem("no event kind");
      continue;
    }
    std::string kind = j["event"];
    auto it = schema().find(kind);
    if (it == schema().end()) {
      problem("unknown event kind '" + kind + "'");
      continue;
    }
    // Noted before the fields are checked, so an event with a bad field still counts as having
    // occurred and is not reported a second time as missing.
    seen.insert(kind);
    // The order of the tests matters: get<double> throws on a value that is not a number, so the
    // type is checked before it.
    if (!j.contains("time") || !j["time"].is_number() || j["time"].get<double>() < last_time) {
      problem("no time, or a time that goes back");
    } else {
      // Moves on only for a good time. After 1, 3, 2 and 2.5 it stays at 3, and both later lines
      // are reported.
      last_time = j["time"];
    }
    // Two passes are needed: this one goes from the table to the line and finds missing or
    // mistyped fields, the next goes from the line to the table and finds unknown ones.
    for (const Field& f : it->second) {
      if (!j.contains(f.name)) {
        if (f.required) problem(std::string("no field '") + f.name + "'");
        continue;
      }
      if (!fits(j[f.name], f.type))
        problem(std::string("field '") + f.name + "' has the wrong type");
    }
    for (auto& [key, value] : j.items()) {
      (void)value;
      if (key == "event" || key == "time") continue;
      bool known = false;
      for (const Field& f : it->second) known = known || key == f.name;
      if (!known) problem("field '" + key + "' is not in the table");
    }
  }
  // Kinds are compared as given, so a name that is not in the table is reported as an event that
  // did not occur.
  for (int i = 2; i < argc; ++i)
    if (!seen.count(argv[i])) problems.push_back(std::string("no '") + argv[i] + "' event");
  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  if (number == 0) std::printf("no events\n");
  // An empty file adds nothing to problems, so the line count is tested as well; otherwise a host
  // that wrote nothing would pass.
  return problems.empty() && number > 0 ? 0 : 1;
}
