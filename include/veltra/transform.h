// CTransform: a work-piece coordinate system inside the machine's base system,
// exchanged by value with the host, so its layout is fixed: the CObject base,
// then twelve doubles: origin (0-2), X-axis row (3-5), Y-axis row (6-8),
// Z-axis row (9-11). The rows are used as stored, never normalised.
//
// Header-only, shared by host and driver.
#pragma once

#include "veltra/object.h"

class CTransform : public CObject {
 public:
  double v[12];

  // The identity: origin 0, rows of the unit matrix.
  CTransform() : v{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1} {}
  CTransform(const CTransform& o) : CObject() { std::memcpy(v, o.v, sizeof v); }
  CTransform& operator=(const CTransform& o) {
    std::memcpy(v, o.v, sizeof v);
    return *this;
  }
  ~CTransform() override = default;

  double* origin() { return &v[0]; }
  const double* origin() const { return &v[0]; }
  // Row i (0 = X, 1 = Y, 2 = Z).
  double* row(int i) { return &v[3 + 3 * i]; }
  const double* row(int i) const { return &v[3 + 3 * i]; }

  // out = in.x*X + in.y*Y + in.z*Z; the origin is not added. in may be out.
  void LocalToBaseVector(const double* in, double* out) const {
    const double c[3] = {in[0], in[1], in[2]};
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      for (int i = 0; i < 3; ++i) s += c[i] * row(i)[k];
      out[k] = s;
    }
  }
  // out = (X.in, Y.in, Z.in); the origin is not subtracted. in may be out.
  void BaseToLocalVector(const double* in, double* out) const {
    const double c[3] = {in[0], in[1], in[2]};
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      for (int i = 0; i < 3; ++i) s += row(k)[i] * c[i];
      out[k] = s;
    }
  }

  // Twelve doubles as 96 little-endian bytes, in index order.
  void Serialize(CArchive& ar) override {
    for (double& d : v) {
      if (ar.IsStoring())
        ar << d;
      else
        ar >> d;
    }
  }
};
