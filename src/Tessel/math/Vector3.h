/*
 * Does componentwise arithmetic on three coordinates held by value and derives lengths, angles and
 * perpendicular frames from them. The binary operators work through the compound ones, and
 * everything that needs a unit vector goes through normalize, whose treatment of zero therefore
 * carries over to perpendicular.
 */
#pragma once

#include <cmath>
#include <utility>

namespace wold {

template <class T>
struct Vector3 {
  T x{};
  T y{};
  T z{};

  constexpr Vector3() = default;
  constexpr Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  template <class U>
  constexpr explicit Vector3(const Vector3<U>& o) : x(T(o.x)), y(T(o.y)), z(T(o.z)) {}

  // No range check: 0 gives x, 1 gives y and any other index gives z.
  constexpr T& operator[](int k) { return k == 0 ? x : (k == 1 ? y : z); }
  constexpr const T& operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }

  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr Vector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  constexpr Vector3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
  friend constexpr Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
  friend constexpr Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
  friend constexpr Vector3 operator*(Vector3 a, T s) { return a *= s; }
  friend constexpr Vector3 operator*(T s, Vector3 a) { return a *= s; }
  friend constexpr Vector3 operator/(Vector3 a, T s) { return a /= s; }
  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;

  constexpr T lengthSq() const { return x * x + y * y + z * z; }
  T length() const { return std::sqrt(lengthSq()); }

  // Leaves a zero (or NaN-length) vector unchanged; callers rely on that.
  void normalize() {
    const T len = length();
    if (len > T(0)) {
      const T inv = T(1) / len;
      x *= inv;
      y *= inv;
      z *= inv;
    }
  }
  Vector3 normalized() const { Vector3 v = *this; v.normalize(); return v; }

  // Two unit vectors completing a unit v to an orthonormal frame; the helper
  // axis is the one of v's smallest component (ties go to z, then y).
  std::pair<Vector3, Vector3> perpendicular() const {
    Vector3 e;
    // Crossing with the axis of the smallest component keeps the product long: for a unit v its
    // length is at least about 0.82. For (0, 0, 1) the y axis is taken, giving (-1, 0, 0) and (0,
    // -1, 0). A zero v gives two zero vectors.
    if (std::abs(y) > std::abs(x))
      e = std::abs(x) < std::abs(z) ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
    else
      e = std::abs(y) < std::abs(z) ? Vector3(0, 1, 0) : Vector3(0, 0, 1);
    Vector3 first = cross(*this, e);
    first.normalize();
    // In this order first x second points along v; swapping the operands would flip the frame's
    // handedness.
    Vector3 second = cross(*this, first);
    second.normalize();
    return {first, second};
  }

  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  // Defined as a friend inside the class, so an unqualified call finds it through its Vector3
  // arguments.
  friend constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
};

template <class T>
constexpr T dot(const Vector3<T>& a, const Vector3<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T>
T distance(const Vector3<T>& a, const Vector3<T>& b) { return (a - b).length(); }
// Compare it with a squared limit, such as 4 for a distance of 2.
template <class T>
constexpr T distanceSq(const Vector3<T>& a, const Vector3<T>& b) { return (a - b).lengthSq(); }
template <class T>
constexpr Vector3<T> mult(const Vector3<T>& a, const Vector3<T>& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// A comparison with NaN is false and picks b, so a NaN in a is dropped while one in b is kept; the
// argument order matters.
template <class T>
constexpr Vector3<T> min(const Vector3<T>& a, const Vector3<T>& b) {
  return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
template <class T>
constexpr Vector3<T> max(const Vector3<T>& a, const Vector3<T>& b) {
  return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// Exactly a at t == 0 and exactly b at t == 1.
template <class T>
constexpr Vector3<T> lerp(const Vector3<T>& a, const Vector3<T>& b, T t) {
  // The early return matters when b is infinite, since 0 times infinity would give NaN; the next
  // line does the same for a.
  if (t == T(0)) return a;
  if (t == T(1)) return b;
  return (T(1) - t) * a + t * b;
}

// Radians in [0, pi]; 0 when either vector is zero.
template <class T>
T angle(const Vector3<T>& a, const Vector3<T>& b) {
  // Both arguments carry the factor |a||b|, so the inputs need not be unit length: (1, 0, 0) and
  // (0, 2, 0) give atan2(2, 0), which is pi/2.
  return std::atan2(cross(a, b).length(), dot(a, b));
}

using Vector3d = Vector3<double>;
using Vector3f = Vector3<float>;
using Vector3i = Vector3<int>;

}  // namespace wold
