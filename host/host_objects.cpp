// The request object's operations: flags and completions are recorded on
// the request (the runner waits for them) and reported through the output.
#include "host/host_objects.h"

#include "host/host_runtime.h"

namespace host {

namespace {
std::string vec_text(const CPoint3& p) { return point_text(p.x, p.y, p.z); }
bool given(const double* p) { return p && p[0] != kNoValue; }
}  // namespace

void HostRequest::set_flag(int flag, int on) {
  if (on)
    flags |= flag;
  else
    flags &= ~flag;
  const Output& out = session().out;
  if (!out.shows("flag")) return;
  Event e;
  e.kind = "flag";
  if (out.json)
    e.fields = {{"request", json_string(verb_)}, {"line", line_}, {"flag", flag}, {"on", on}};
  else
    e.text = "flag " + std::to_string(flag) + (on ? " on" : " off") + " (" + narrow(verb_) + ")";
  session().out.emit(e);
}

void HostRequest::complete(double* point, double* vector, double value, double* angles, int, int,
                           int, int, int, int, int, int, int, int, double) {
  Completion c;
  c.done = true;
  if (given(point)) {
    c.has_point = true;
    c.point = CPoint3(point[0], point[1], point[2]);
  }
  if (given(vector)) {
    c.has_vector = true;
    c.vector = CPoint3(vector[0], vector[1], vector[2]);
  }
  if (value != kNoValue) {
    c.has_value = true;
    c.value = value;
  }
  if (angles && angles[0] != kNoValue) {
    c.has_angles = true;
    c.angles[0] = angles[0];
    c.angles[1] = angles[1];
  }
  ++completions_;
  last_ = c;
  all.push_back(c);
  // The head's angles arrive in the point of a head readout: they are
  // reported as angles, never as a point.
  if (verb_ == L"readhead" && c.has_point && !c.has_angles) {
    c.has_angles = true;
    c.angles[0] = c.point.x;
    c.angles[1] = c.point.y;
    c.has_point = false;
    last_ = c;
    all.back() = c;
  }
  if (silent) return;
  // Only the output asked for is built: the JSON fields or the readable text.
  const bool json = session().out.json;
  Event e;
  e.kind = "complete";
  std::string text;
  if (json) {
    e.fields = {{"request", json_string(verb_)},
                {"line", line_},
                {"point", c.has_point ? json_point(c.point) : Json()}};
    if (c.has_vector) e.fields["vector"] = json_point(c.vector);
    if (c.has_value) e.fields["value"] = json_number(c.value);
    if (c.has_angles)
      e.fields["angles"] = Json::array({json_number(c.angles[0]), json_number(c.angles[1])});
  } else {
    text = "done " + narrow(verb_) + " (line " + std::to_string(line_) + ")";
    if (c.has_point) text += " point " + vec_text(c.point);
    if (c.has_vector) text += " vector " + vec_text(c.vector);
    // Most completions carry a value of 0 that says nothing: readable
    // output shows it with --verbose only.
    if (c.has_value && session().out.verbose) text += " value " + fixed_text(c.value, 6);
    if (c.has_angles)
      text += " angles " + fixed_text(c.angles[0], 4) + " " + fixed_text(c.angles[1], 4);
  }
  e.text = text;
  session().out.emit(e);
}

void HostRequest::complete_axes(MachineAxesList* axes, int, int, int, int, int, int, int, int, int,
                                int, int) {
  Completion c;
  c.done = true;
  c.axes = true;
  if (axes) {
    c.has_point = true;
    c.point = axes->GetPoint(nullptr);
  }
  ++completions_;
  last_ = c;
  all.push_back(c);
  if (silent) return;
  Event e;
  e.kind = "complete";
  // The axes' position is the point of the request as well.
  Json where = c.has_point ? json_point(c.point) : Json();
  e.fields = {{"request", json_string(verb_)}, {"line", line_}, {"point", where}, {"axes", where}};
  e.text = "done " + narrow(verb_) + " (line " + std::to_string(line_) + ") axes" +
           (c.has_point ? " " + vec_text(c.point) : "");
  session().out.emit(e);
}

}  // namespace host
