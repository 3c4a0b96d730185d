// CPoint3: the one type for positions, directions and tip offsets, shared with
// the host (which returns positions as CPoint3 values and hands tip offsets
// out by reference). Its layout is fixed: the CObject base, then x, y, z as
// three contiguous doubles, so &x is a pointer to an array of three doubles.
//
// Header-only: the host and the driver both compile it, and every operation
// is inline-sized with no allocation.
#pragma once

#include <cmath>

#include "veltra/object.h"

class CPoint3 : public CObject {
 public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  CPoint3() = default;
  CPoint3(double px, double py, double pz) : x(px), y(py), z(pz) {}
  CPoint3(const CPoint3& o) : CObject(), x(o.x), y(o.y), z(o.z) {}
  explicit CPoint3(const double* p) { *this = p; }

  CPoint3& operator=(const CPoint3& o) {
    x = o.x;
    y = o.y;
    z = o.z;
    return *this;
  }
  // Copies three doubles; a null pointer gives the zero point.
  CPoint3& operator=(const double* p) {
    if (p == nullptr) {
      x = y = z = 0.0;
    } else {
      x = p[0];
      y = p[1];
      z = p[2];
    }
    return *this;
  }

  double* data() { return &x; }
  const double* data() const { return &x; }

  CPoint3 operator+(const CPoint3& q) const { return CPoint3(x + q.x, y + q.y, z + q.z); }
  CPoint3 operator-(const CPoint3& q) const { return CPoint3(x - q.x, y - q.y, z - q.z); }
  CPoint3& operator+=(const double* a) {
    x += a[0];
    y += a[1];
    z += a[2];
    return *this;
  }
  CPoint3 operator*(double s) const { return CPoint3(s * x, s * y, s * z); }
  CPoint3& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  // Division by zero gives the zero point.
  CPoint3 operator/(double s) const {
    if (s == 0.0) return CPoint3();
    return CPoint3(x / s, y / s, z / s);
  }

  double LengthSquared() const { return (x * x + y * y) + z * z; }
  double Length() const { return std::sqrt(LengthSquared()); }

  // Scales to unit length and returns the length before. A vector already of
  // unit length is left alone (returns 1.0); one too short to divide by
  // (including NaN) keeps x and y and gets z = 1, so zero becomes (0, 0, 1).
  double Normalize() {
    const double s = LengthSquared();
    if (std::fabs(s - 1.0) < 1e-20) return 1.0;
    const double l = std::sqrt(s);
    if (l > 1e-20) {
      x /= l;
      y /= l;
      z /= l;
    } else {
      z = 1.0;
    }
    return l;
  }

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << x << y << z;
    else
      ar >> x >> y >> z;
  }
};

inline double Dot(const CPoint3& p, const CPoint3& q) {
  return (p.y * q.y + p.x * q.x) + p.z * q.z;
}
inline double LengthSquared(const CPoint3& p) { return p.LengthSquared(); }
inline double Length(const CPoint3& p) { return p.Length(); }
inline CPoint3 Cross(const CPoint3& p, const CPoint3& q) {
  return CPoint3(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x);
}
inline CPoint3 UnitCross(const CPoint3& p, const CPoint3& q) {
  CPoint3 c = Cross(p, q);
  c.Normalize();
  return c;
}
