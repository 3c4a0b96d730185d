// Conversions between host and controller coordinates: units, axes, tip
// offsets, position replies, the head's angles both ways; the coordinate
// text builder.
#pragma once

#include <cstdint>
#include <string>

#include "veltra/host.h"

double to_machine_units(double x);
double to_host_units(double x);
CPoint3 to_machine_point(const CPoint3& p);
CPoint3 to_host_point(const CPoint3& p);
void map_axes(double* v, bool direct);
int host_to_machine_position(const CPoint3& in, CPoint3& out);
// Both parsers refuse a reply whose numbers do not fit (requests/value_checks.h):
// they trace it, leave the values 0 and return false.
bool parse_position_reply(const std::wstring& text, CPoint3& point, CPoint3& vector);
bool parse_head_angles_reply(const std::wstring& text, double* angles);
// The head's angle pair from the host's convention to the controller's, in
// place: flipped, then exchanged.
void to_machine_head_angles(double* a, double* b);
void AddTipOffset(CPoint3& point, CVLTtip_data* tip);
void SubTipOffset(CPoint3& point, CVLTtip_data* tip);
void InitializeScaleAxis();
void append_coordinates(const CPoint3& p, std::wstring& text, bool leading_blank);
// What GetAxisPointMapping runs: axis_index for X, Y, Z into [0..2] and
// AxisX, AxisY, AxisZ into [3..5]; nothing without an array.
void axis_point_mapping(int32_t* mapping);
