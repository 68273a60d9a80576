#pragma once

#include <cmath>

#include "Tessel/math/Matrix4.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// x, y, z, then the scalar part w.
template <class T>
struct Quaternion {
  T x{};
  T y{};
  T z{};
  T w{T(1)};

  constexpr Quaternion() = default;
  constexpr Quaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  friend constexpr bool operator==(const Quaternion&, const Quaternion&) = default;

  // Rotation matrix of a unit quaternion.
  constexpr Matrix4<T> toMatrix4() const {
    Matrix4<T> r;
    r.m[0] = T(1) - T(2) * (y * y + z * z);
    r.m[1] = T(2) * (x * y - w * z);
    r.m[2] = T(2) * (x * z + w * y);
    r.m[4] = T(2) * (x * y + w * z);
    r.m[5] = T(1) - T(2) * (x * x + z * z);
    r.m[6] = T(2) * (y * z - w * x);
    r.m[8] = T(2) * (x * z - w * y);
    r.m[9] = T(2) * (y * z + w * x);
    r.m[10] = T(1) - T(2) * (x * x + y * y);
    return r;
  }

  // The shortest rotation turning from into to, by way of the half-way
  // direction; opposite directions get a half turn about an axis
  // perpendicular to from, and zero directions the identity.
  static Quaternion rotationBetween(Vector3<T> from, Vector3<T> to) {
    from.normalize();
    to.normalize();
    const Vector3<T> half = (from + to).normalized();
    const T qw = dot(from, half);
    Vector3<T> axis;
    if (qw != T(0)) {
      axis = cross(from, half);
    } else if (std::abs(from.x) >= std::abs(from.y)) {
      axis = Vector3<T>(-from.z, T(0), from.x) / std::sqrt(from.x * from.x + from.z * from.z);
    } else {
      axis = Vector3<T>(T(0), from.z, -from.y) / std::sqrt(from.y * from.y + from.z * from.z);
    }
    const T n = std::sqrt(axis.lengthSq() + qw * qw);
    if (!(n > T(0x1p-52))) return Quaternion();
    return {axis.x / n, axis.y / n, axis.z / n, qw / n};
  }
};

using Quaterniond = Quaternion<double>;
using Quaternionf = Quaternion<float>;

}  // namespace wold
