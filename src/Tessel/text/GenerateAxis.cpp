/*
 * Builds arrow meshes from rings of points around a direction. Each arrow is made from its base to
 * its tip: base centre, two body rings, a head ring and the tip, with faces joining each stage to
 * the one before. The rings use the same side axes and angles, so points of equal index line up.
 * The public makers create a mesh and hand it to one inserting method, which appends and can
 * therefore put several arrows into one mesh.
 */
#include "Tessel/text/GenerateAxis.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

// A direction so short that its squared length underflows to 0 is refused like a zero one.
bool usable(const Vector3d& d) {
  return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && d.lengthSq() > 0.0;
}

// Appends the points as vertices and returns their ids.
std::vector<VertId> appendRing(Tessel& mesh, const std::vector<Vector3d>& points) {
  std::vector<VertId> ids;
  ids.reserve(points.size());
  for (const Vector3d& p : points) ids.push_back(mesh.AppendVertex(p));
  return ids;
}

// The band between two rings of equal size, two faces per side.
void joinRings(Tessel& mesh, const std::vector<VertId>& a, const std::vector<VertId>& b) {
  // b is indexed by a's size, so the rings must match. The two faces of a side run along their
  // common edge a[j] to b[i] in opposite directions, which keeps the winding consistent.
  const size_t k = a.size();
  for (size_t i = 0; i < k; ++i) {
    const size_t j = (i + 1) % k;
    mesh.AppendFace(a[i], a[j], b[i]);
    mesh.AppendFace(b[j], b[i], a[j]);
  }
}

}  // namespace

void GenerateAxis::SetNumPoly(int count) { numPoly_ = count <= 2 ? 3 : count >= 10000 ? 9999 : count; }

std::shared_ptr<Tessel> GenerateAxis::GeneateXYZAxisMesh() const {
  auto mesh = std::make_shared<Tessel>();
  const Vector3d origin(0, 0, 0);
  // The arrows share no vertices; each appends its own base centre at the origin.
  InsertAxisMesh(mesh, {1, 0, 0}, origin);
  InsertAxisMesh(mesh, {0, 1, 0}, origin);
  InsertAxisMesh(mesh, {0, 0, 1}, origin);
  return mesh;
}

std::shared_ptr<Tessel> GenerateAxis::GeneateAxisXMesh() const { return GeneateAxisMesh({0, 0, 0}, {1, 0, 0}); }

std::shared_ptr<Tessel> GenerateAxis::GeneateAxisYMesh() const { return GeneateAxisMesh({0, 0, 0}, {0, 1, 0}); }

std::shared_ptr<Tessel> GenerateAxis::GeneateAxisZMesh() const { return GeneateAxisMesh({0, 0, 0}, {0, 0, 1}); }

std::shared_ptr<Tessel> GenerateAxis::GeneateAxisMesh(const Vector3d& origin, const Vector3d& direction) const {
  auto mesh = std::make_shared<Tessel>();
  InsertAxisMesh(mesh, direction, origin);
  return mesh;
}

void GenerateAxis::InsertAxisMesh(std::shared_ptr<Tessel> mesh, const Vector3d& direction,
                                  const Vector3d& origin) const {
  // A zero direction would put every vertex on the origin with no side axes.
  if (!mesh || !usable(direction)) return;
  Tessel& m = *mesh;
  const int k = numPoly_;
  Vector3d u, w;
  // u, w and the direction form a right-handed set, so rings run counter-clockwise seen from the
  // tip. The base fan below is listed backwards to face away from it.
  ComputeUniqueOrthoVector(direction, u, w);
  std::vector<Vector3d> circle;

  const VertId base = m.AppendVertex(origin);
  GetCirclePoints(origin, u, w, bodyRadius_, k, circle);
  const std::vector<VertId> ring0 = appendRing(m, circle);
  for (int i = 0; i < k; ++i) m.AppendFace(base, ring0[size_t((i + 1) % k)], ring0[size_t(i)]);

  // Only lengths follow the direction's length, not radii: with the defaults, (0, 0, 2) puts the
  // shoulder at z = 2 and the tip at 2.4, while the body radius stays 0.1.
  const Vector3d shoulder = origin + bodyLength_ * direction;
  GetCirclePoints(shoulder, u, w, bodyRadius_, k, circle);
  const std::vector<VertId> ring1 = appendRing(m, circle);
  joinRings(m, ring0, ring1);

  // Same centre as the ring before, so the band between them is the flat shoulder.
  GetCirclePoints(shoulder, u, w, headRadius_, k, circle);
  const std::vector<VertId> ring2 = appendRing(m, circle);
  joinRings(m, ring1, ring2);

  const VertId tip = m.AppendVertex(origin + (bodyLength_ + headLength_) * direction);
  for (int i = 0; i < k; ++i) m.AppendFace(ring2[size_t(i)], ring2[size_t((i + 1) % k)], tip);
}

void GenerateAxis::ComputeUniqueOrthoVector(const Vector3d& direction, Vector3d& u, Vector3d& w) {
  // Judged on the unit direction: a short direction along x must not pick x.
  const Vector3d axis = std::abs(direction.x) > 0.9 * direction.length() ? Vector3d(0, 1, 0) : Vector3d(1, 0, 0);
  // The helper axis must not be parallel to the direction, or this product would be zero. (0.01,
  // 0, 0) passes the test with 0.01 > 0.009 and takes y.
  u = cross(direction, axis).normalized();
  w = cross(direction, u).normalized();
}

void GenerateAxis::GetCirclePoints(const Vector3d& center, const Vector3d& u, const Vector3d& w, double radius,
                                   int count, std::vector<Vector3d>& points) {
  points.clear();
  points.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    // The last point stops one step short of the first, as callers close the ring by index. A
    // count of 4 gives the directions u, w, -u and -w.
    const double a = 2.0 * std::numbers::pi * double(i) / double(count);
    points.push_back(center + radius * std::cos(a) * u + radius * std::sin(a) * w);
  }
}

}  // namespace wold
