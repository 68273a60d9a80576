/*
 * Builds closed triangle meshes of boxes, spheres and cylinders from point lists and corner
 * triples. Each shape computes its points in a fixed index order, lists its triangles with outward
 * winding for positive sizes and passes both to build. The curved shapes first check their face
 * count with fitsIdRange and give an empty mesh when it is too large. Overloads without a centre
 * or base start at the origin, and the cylinder with an axis is the upright one turned afterwards.
 * Cuboid sides and cylinder caps can be refined once the mesh exists.
 */
#include "Tessel/text/ShapeGenerator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Matrix4.h"
#include "Tessel/math/Quaternion.h"
#include "Tessel/remesh/MeshSubdivider.h"
#include "Tessel/remesh/TesselSubdivider.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/repair/MeshCompact.h"

namespace wold {

namespace {

// A layout whose half-edges 32-bit ids cannot name would overflow the corner
// indices (and ask for memory no host has): such a shape is an empty mesh.
bool fitsIdRange(const char* shape, double faces) {
  // The product is taken in double so that a huge request cannot overflow before the test. Three
  // corners a face allow up to 715,827,882 faces.
  if (3.0 * faces <= double(INT_MAX)) return true;
  logError("ShapeGenerator: {} of {} faces exceeds the id range", shape, faces);
  return false;
}

std::shared_ptr<Tessel> build(const std::vector<Vector3d>& points, const std::vector<int>& corners) {
  return std::make_shared<Tessel>(points, corners);
}

// Refines one end cap of a cylinder in a sub-mesh, merges it back and
// compacts the mesh; `other` (the other cap's faces) is renumbered with it.
void refineCap(const std::shared_ptr<Tessel>& mesh, const std::vector<FaceId>& cap, int segments,
               std::vector<FaceId>& other) {
  DSubMesh sub(mesh);
  if (!sub.BuildSubMesh(cap, true)) return;
  TesselSubdivider subdivider(sub.GetSubMesh());
  subdivider.SetMaxEdgeSplits(3 * segments);
  subdivider.SetMaxAngleChangeAfterFlip(30);
  subdivider.SetCriticalAspectRatioFlip(10000);
  // New points on the rim would have no match in the side wall's edges.
  subdivider.SetSubdivideBoundary(false);
  subdivider.SetMaxTriAspectRatio(0.999f);
  subdivider.Update({});
  sub.MergingSubMesh();
  MeshCompact compact(mesh);
  compact.CompactFreeFaces(true);
  compact.Update({});
  // Compacting can move face ids, so the other cap's old ids must be mapped before they are used
  // again.
  for (FaceId& f : other) f = compact.MapAtoB(f);
}

}  // namespace

std::shared_ptr<Tessel> ShapeGenerator::CreateCuboid(const Vector3d& o, const Vector3d& s, int subdivisions) {
  const std::vector<Vector3d> points = {{o.x, o.y, o.z},
                                        {o.x + s.x, o.y, o.z},
                                        {o.x + s.x, o.y + s.y, o.z},
                                        {o.x, o.y + s.y, o.z},
                                        {o.x, o.y, o.z + s.z},
                                        {o.x + s.x, o.y, o.z + s.z},
                                        {o.x + s.x, o.y + s.y, o.z + s.z},
                                        {o.x, o.y + s.y, o.z + s.z}};
  // Points 0 to 3 run around the side at o.z and 4 to 7 repeat them at o.z + s.z. Each side takes
  // two triangles facing outward; a single negative size mirrors the box and turns them inward.
  const std::vector<int> corners = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                    3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
  auto mesh = build(points, corners);
  if (subdivisions > 0) {
    MeshSubdivider subdivider(mesh);
    subdivider.SetSubdivideType(MeshSubdivider::Quad);
    subdivider.SetSubdivideIter(subdivisions);
    subdivider.Update({});
  }
  return mesh;
}

std::shared_ptr<Tessel> ShapeGenerator::CreateCuboid(const Vector3d& size, int subdivisions) {
  return CreateCuboid(Vector3d(), size, subdivisions);
}

std::shared_ptr<Tessel> ShapeGenerator::CreateUVSphere(const Vector3d& c, int stacks, int slices, double r) {
  // Fewer stacks or slices would name vertices that do not exist.
  const int S = std::max(stacks, 2), L = std::max(slices, 3);
  // One fan of L at each pole and 2L for each of the S - 2 bands give 2L(S - 1): for S = 2 and L =
  // 3 that is 6 faces on 5 points. Tested before the point list grows.
  if (!fitsIdRange("CreateUVSphere", 2.0 * L * (S - 1))) return std::make_shared<Tessel>();
  const double pi = std::numbers::pi;
  std::vector<Vector3d> points{{c.x, c.y, c.z + r}};
  for (int i = 1; i < S; ++i) {
    const double phi = i * pi / S;
    for (int j = 0; j < L; ++j) {
      const double theta = j * 2 * pi / L;
      points.push_back({c.x + r * std::sin(phi) * std::cos(theta), c.y + r * std::sin(phi) * std::sin(theta),
                        c.z + r * std::cos(phi)});
    }
  }
  points.push_back({c.x, c.y, c.z - r});
  const int V = int(points.size());
  // Point 0 is the top pole, so ring q starts at 1 + qL. The modulo closes the ring: with L = 8,
  // ring(1, 8) is 9, the same as ring(1, 0).
  auto ring = [&](int q, int j) { return 1 + q * L + (j % L); };
  std::vector<int> corners;
  for (int k = 1; k <= L; ++k) corners.insert(corners.end(), {0, k, (k % L) + 1});
  for (int q = 0; q + 2 < S; ++q)
    for (int j = 0; j < L; ++j) {
      corners.insert(corners.end(), {ring(q, j), ring(q + 1, j + 1), ring(q, j + 1)});
      corners.insert(corners.end(), {ring(q, j), ring(q + 1, j), ring(q + 1, j + 1)});
    }
  for (int j = 0; j < L; ++j) corners.insert(corners.end(), {V - 1, ring(S - 2, j + 1), ring(S - 2, j)});
  return build(points, corners);
}

std::shared_ptr<Tessel> ShapeGenerator::CreateUVSphere(int stacks, int slices, double radius) {
  return CreateUVSphere(Vector3d(), stacks, slices, radius);
}

std::shared_ptr<Tessel> ShapeGenerator::CreateIcoSphere(const Vector3d& center, double r, int subdivisions) {
  // Each level makes four faces of one: 12 levels give 335,544,320 faces and still fit, 13 do not.
  if (!fitsIdRange("CreateIcoSphere", 20.0 * std::pow(4.0, std::max(subdivisions, 0))))
    return std::make_shared<Tessel>();
  const double phi = (std::sqrt(5.0) + 1) * 0.5;
  std::vector<Vector3d> points;
  for (const Vector3d& p : {Vector3d(-1, phi, 0), Vector3d(1, phi, 0), Vector3d(-1, -phi, 0), Vector3d(1, -phi, 0),
                            Vector3d(0, -1, phi), Vector3d(0, 1, phi), Vector3d(0, -1, -phi), Vector3d(0, 1, -phi),
                            Vector3d(phi, 0, -1), Vector3d(phi, 0, 1), Vector3d(-phi, 0, -1), Vector3d(-phi, 0, 1)})
    points.push_back(p.normalized() * r);
  std::vector<int> faces = {0, 11, 5, 0, 5,  1,  0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11,
                            4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9,  4, 3,  4,  2, 3, 2, 6, 3,
                            6, 8,  3, 8, 9,  4, 9, 5, 2, 4, 11, 6, 2, 10, 8,  6, 7, 9, 8, 1};
  std::map<std::pair<int, int>, int> midpoints;  // kept over all levels
  auto midpoint = [&](int a, int b) {
    // The smaller index goes first, so the two triangles on an edge find the same midpoint and no
    // crack opens. Level 1 adds 30 points to the 12, one for each edge.
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    const auto [it, added] = midpoints.try_emplace(key, int(points.size()));
    if (added) points.push_back((points[size_t(a)] + points[size_t(b)]).normalized() * r);
    return it->second;
  };
  for (int level = 0; level < subdivisions; ++level) {
    std::vector<int> next;
    next.reserve(faces.size() * 4);
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
      const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
      const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    faces = std::move(next);
  }
  auto mesh = build(points, faces);
  // Moved last, because the midpoints are normalised about the origin.
  mesh->TranslateVertex(center);
  return mesh;
}

std::shared_ptr<Tessel> ShapeGenerator::CreateIcoSphere(double radius, int subdivisions) {
  return CreateIcoSphere(Vector3d(), radius, subdivisions);
}

std::shared_ptr<Tessel> ShapeGenerator::CreateCylinder(const Vector3d& b, double r, double h, int segments,
                                                       int divisions, bool refineCaps) {
  const int n = std::max(segments, 3), m = std::max(divisions, 1);
  // Refined caps split up to 3n edges each, adding up to 12n faces.
  if (!fitsIdRange("CreateCylinder", 2.0 * n * m + 2.0 * n + (refineCaps ? 12.0 * n : 0.0)))
    return std::make_shared<Tessel>();
  std::vector<Vector3d> points;
  for (int i = 0; i <= m; ++i)
    for (int j = 0; j < n; ++j) {
      const double theta = j * 2 * std::numbers::pi / n;
      points.push_back({b.x + r * std::cos(theta), b.y + (h / m) * i, b.z + r * std::sin(theta)});
    }
  const int top = int(points.size());
  points.push_back({b.x, b.y + h, b.z});
  const int bottom = int(points.size());
  points.push_back(b);
  // Ring i starts at i * n; the rings go from the base to the far end and the two cap centres
  // follow. With n = 3 and m = 1 the rings take 0 to 5, top is 6 and bottom 7.
  auto v = [n](int i, int j) { return i * n + (j % n); };
  std::vector<int> corners;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      corners.insert(corners.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1)});
      corners.insert(corners.end(), {v(i, j), v(i + 1, j + 1), v(i, j + 1)});
    }
  std::vector<FaceId> topCap, bottomCap;
  for (int j = 0; j < n; ++j) {
    // The face id is the triangle's place in `corners`, which counts on the mesh numbering its
    // faces in that order: with n = 3 and m = 1 the sides are 0 to 5, the top cap 6 to 8 and the
    // bottom cap 9 to 11.
    topCap.push_back(FaceId(int(corners.size() / 3)));
    corners.insert(corners.end(), {top, v(m, j + 1), v(m, j)});
  }
  for (int j = 0; j < n; ++j) {
    bottomCap.push_back(FaceId(int(corners.size() / 3)));
    corners.insert(corners.end(), {bottom, v(0, j), v(0, j + 1)});
  }
  auto mesh = build(points, corners);
  if (refineCaps) {
    // Refining the top can move face ids, so bottomCap goes along to be renumbered; after the
    // bottom no ids are needed.
    refineCap(mesh, topCap, n, bottomCap);
    std::vector<FaceId> none;
    refineCap(mesh, bottomCap, n, none);
  }
  return mesh;
}

std::shared_ptr<Tessel> ShapeGenerator::CreateCylinder(double radius, double height, int segments, int divisions,
                                                       bool refineCaps) {
  return CreateCylinder(Vector3d(), radius, height, segments, divisions, refineCaps);
}

std::shared_ptr<Tessel> ShapeGenerator::CreateCylinder(const Vector3d& base, const Vector3d& axis, double radius,
                                                       double height, int segments, int divisions, bool refineCaps) {
  auto mesh = CreateCylinder(base, radius, height, segments, divisions, refineCaps);
  // A NaN axis has no direction either: unturned rather than all NaN.
  if (!(axis.length() >= 0x1p-52)) return mesh;
  const Matrix4d turn = Quaterniond::rotationBetween(Vector3d(0, 1, 0), axis.normalized()).toMatrix4();
  // Read from right to left: the base goes to the origin, the axis turns there and the base goes
  // back, so the base centre stays in place. Without the shifts the cylinder would swing around
  // the world origin.
  mesh->TransformVertex(Matrix4d::translation(base) * turn * Matrix4d::translation(-base));
  return mesh;
}

}  // namespace wold
