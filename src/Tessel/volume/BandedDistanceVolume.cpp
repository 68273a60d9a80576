#include "Tessel/volume/BandedDistanceVolume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeSearch.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WideFaceTree.h"

namespace wold::volume {

namespace {

constexpr int kBrick = 4;   // voxels per brick edge
constexpr int kLevels = 3;  // brick sizes tested from the top: 16, 8, 4 voxels
constexpr int kTopBricks = 1 << (kLevels - 1);  // bricks per top-level edge
// The finest bricks take their candidates from the level above, which gathers them.
static_assert(kLevels >= 2);

using Corners = std::array<Vector3d, 3>;

// The region's triangles by face id, read without the mesh's topology; a
// face outside the region or invalid has `inRegion` clear.
struct FaceTriangles {
  std::vector<Corners> corners;
  std::vector<uint8_t> inRegion;
  // By the tree search's arithmetic, so both measure the same distance.
  Vector3d nearestPoint(FaceId f, const Vector3d& p) const {
    const Corners& t = corners[size_t(f.id)];
    return alg::nearestTrianglePoint(p, t[0], t[1], t[2]).first;
  }
  double distanceSq(FaceId f, const Vector3d& p) const { return wold::distanceSq(nearestPoint(f, p), p); }
};

// A face that can be nearest to some voxel of a brick: its squared distance
// to the brick's centre and its point nearest to that centre.
struct Candidate {
  double distSq;
  int32_t face;
  Vector3d point;
};

// A lower bound of a face's distance near a point: the distance to a
// convex set is convex, so its tangent plane at the point (the distance
// `distance` there, unit gradient g) lies below it everywhere.
struct Tangent {
  double distance, gx, gy, gz;
  int32_t face;
  double below(const Vector3d& delta) const { return distance + gx * delta.x + gy * delta.y + gz * delta.z; }
};

Tangent tangentOf(const Candidate& c, const Vector3d& at) {
  const double d = std::sqrt(c.distSq);
  const Vector3d g = d > 0 ? (at - c.point) / d : Vector3d();
  return {d, g.x, g.y, g.z, c.face};
}

constexpr uint32_t kNoValues = 0xffffffff;
constexpr int kBrickVoxels = kBrick * kBrick * kBrick;

// Per brick that can reach the band, the values of its voxels, computed
// while the table is built: `slot` gives their start in the values of the
// brick's top-level brick, kNoValues a brick whose voxels are all NaN.
struct BrickTable {
  Vector3i bricks, tops;
  std::vector<uint32_t> slot;
  std::vector<std::vector<float>> values;  // per top-level brick

  size_t brickIndex(int bx, int by, int bz) const {
    return size_t(bx) + size_t(bricks.x) * (size_t(by) + size_t(bricks.y) * size_t(bz));
  }
  size_t topIndex(int bx, int by, int bz) const {
    return size_t(bx / kTopBricks) + size_t(tops.x) * (size_t(by / kTopBricks) + size_t(tops.y) * size_t(bz / kTopBricks));
  }
};

// False when a face's sphere shows it lies no nearer to p than `radius`;
// squared, so the test needs no root per face.
bool sphereGap(const std::array<float, 4>& sphere, const Vector3d& p, double radius) {
  const double reach = double(sphere[3]) + radius;
  return distanceSq(p, Vector3d(sphere[0], sphere[1], sphere[2])) < reach * reach;
}

// A search limit just past a known face, so that face itself still counts.
double pastFace(double distSq) { return distSq * (1 + 1e-9) + 1e-18; }

struct Nearest {
  FaceId face;
  double distSq = 0;
};

// The nearest face to p nearer than sqrt(limitSq), visited as the tree's
// projection search does; it stops at the first face within sqrt(lowerSq).
Nearest nearestFace(const Vector3d& p, const WideFaceTree& tree, const FaceTriangles& faces, double limitSq,
                    double lowerSq) {
  Nearest best{FaceId(), limitSq};
  walkNearestFirst(
      tree, p, [&] { return best.distSq; },
      [&](FaceId f) {
        if (!faces.inRegion[size_t(f.id)]) return false;
        const double d2 = faces.distanceSq(f, p);
        if (!(d2 < best.distSq)) return false;
        best = {f, d2};
        return lowerSq >= d2;
      });
  return best;
}

// The distance from `centre` to its nearest face when some point within
// `reach` of it can lie in the band [lower, upper) of distances; else
// nothing. Every point within `reach` lies within the distance found plus
// `reach`, so a centre outside the widened band rules all of them out. A
// valid `hint` face bounds the search, and rules the points out at once when
// it is near enough.
Nearest nearestIfInReach(const Vector3d& centre, const FaceTriangles& faces, const WideFaceTree& tree, double reach,
                         double lower, double upper, FaceId hint) {
  const double far = upper + reach, near = std::max(0.0, lower - reach);
  double limitSq = far * far;
  if (hint.isValid()) {
    const double hintSq = faces.distanceSq(hint, centre);
    if (hintSq < near * near) return {};
    limitSq = std::min(limitSq, pastFace(hintSq));
  }
  const Nearest found = nearestFace(centre, tree, faces, limitSq, near * near);
  const double d = std::sqrt(found.distSq);
  if (!found.face.isValid() || !(d < far && d >= near)) return {};
  return found;
}

std::optional<BrickTable> buildBricks(const RegionMesh<FaceTag>& region, const MeshToDistanceVolumeParams& params,
                                      const ProgressFn& progress) {
  const Vector3i& dims = params.dimensions;
  BrickTable table;
  Vector3i& b = table.bricks;
  b = {(dims.x + kBrick - 1) / kBrick, (dims.y + kBrick - 1) / kBrick, (dims.z + kBrick - 1) / kBrick};
  table.tops = {(b.x + kTopBricks - 1) / kTopBricks, (b.y + kTopBricks - 1) / kTopBricks,
                (b.z + kTopBricks - 1) / kTopBricks};
  const size_t brickCount = size_t(b.x) * size_t(b.y) * size_t(b.z);
  table.slot.assign(brickCount, kNoValues);
  table.values.resize(size_t(table.tops.x) * size_t(table.tops.y) * size_t(table.tops.z));
  const Tessel& mesh = *region.mesh;
  // Per face, a sphere holding it (centre, radius), rounded out: a brick
  // skips the exact distance of a face whose sphere is not near enough.
  std::vector<std::array<float, 4>> spheres(mesh.RawFaceCount(), {0, 0, 0, std::numeric_limits<float>::infinity()});
  FaceTriangles corners;
  corners.corners.resize(mesh.RawFaceCount());
  corners.inRegion.assign(mesh.RawFaceCount(), 0);
  std::vector<float> areas(mesh.RawFaceCount(), 0.0f);
  Parallel::For(size_t(0), spheres.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
    if (!mesh.Valid(FaceId(int(f))) || (region.region && !region.region->test(FaceId(int(f))))) return;
    const Triangle3d t = mesh.GetTriangle3DUnsafe(FaceId(int(f)));
    corners.corners[f] = {t[0], t[1], t[2]};
    corners.inRegion[f] = 1;
    areas[f] = float(0.5 * cross(t[1] - t[0], t[2] - t[0]).length());
    const Vector3d c = (t[0] + t[1] + t[2]) / 3.0;
    const double r = std::sqrt(std::max({distanceSq(c, t[0]), distanceSq(c, t[1]), distanceSq(c, t[2])}));
    const Vector3f cf(c);
    // The float centre moves by its rounding; the radius covers that and its own.
    const double shift = std::sqrt(distanceSq(Vector3d(cf), c));
    spheres[f] = {cf.x, cf.y, cf.z, std::nextafter(float((r + shift) * (1 + 1e-6)), INFINITY)};
  });

  const Vector3f& o = params.origin;
  const double voxel = std::max({params.voxelSize.x, params.voxelSize.y, params.voxelSize.z});
  // Covers the single-precision rounding of the voxel centres.
  const double extent = std::max({std::abs(o.x), std::abs(o.y), std::abs(o.z)}) +
                        double(std::max({dims.x, dims.y, dims.z})) * voxel;
  const double slack = 1e-3 * voxel + 1e-6 * extent;
  const double lower = std::sqrt(std::max(0.0, double(params.minDistSq))), upper = std::sqrt(double(params.maxDistSq));
  auto reachOf = [&](int voxels) {
    const Vector3d half(0.5 * (voxels - 1) * params.voxelSize.x, 0.5 * (voxels - 1) * params.voxelSize.y,
                        0.5 * (voxels - 1) * params.voxelSize.z);
    return half.length() + slack;
  };
  auto centreOf = [&](int bx, int by, int bz, int voxels) {
    return Vector3d{o.x + (double(bx * voxels) + 0.5 * voxels) * params.voxelSize.x,
                    o.y + (double(by * voxels) + 0.5 * voxels) * params.voxelSize.y,
                    o.z + (double(bz * voxels) + 0.5 * voxels) * params.voxelSize.z};
  };
  const WideFaceTree tree(region.mesh->GetAlgAABBTree(true));
  double reach[kLevels];
  for (int level = 0; level < kLevels; ++level) reach[level] = reachOf(kBrick << (kLevels - 1 - level));

  // Gathering pays while a brick's candidates are few: with voxels coarse
  // beside the faces, the surface within a gathering radius holds thousands
  // of them, and a walk per voxel, bounded by its brick's face, costs less
  // (measured: about 3000 faces in the cap of that radius at the middle of
  // the band is where the two cost the same). The values are the same.
  const bool direct = [&] {
    const double quarter = 0.25 * (kBrick << 1);
    const double shift = Vector3d(quarter * params.voxelSize.x, quarter * params.voxelSize.y,
                                  quarter * params.voxelSize.z).length();
    const double d = 0.5 * (lower + upper), r = reach[kLevels - 1];
    const double radius = std::min(d + 2 * shift + 2 * r, upper + r + shift);
    const double cap = std::numbers::pi * std::max(0.0, radius * radius - d * d);
    double area = 0;
    size_t faces = 0;
    for (size_t f = 0; f < areas.size(); ++f)
      if (corners.inRegion[f]) {
        area += areas[f];
        ++faces;
      }
    return cap * double(faces) > 3000 * area;
  }();
  const double aboveBand = std::nextafter(std::sqrt(double(params.maxDistSq)), INFINITY);
  // A walk stopped by a face below the band gives NaN, as the nearest would.
  const double belowBandSq = std::nextafter(double(params.minDistSq), -1.0);
  // The voxels of a finest brick in order, each valued by value(centre);
  // those past the grid are NaN.
  auto brickValues = [&](int bx, int by, int bz, std::vector<float>& values, auto&& value) {
    for (int v = 0; v < kBrickVoxels; ++v) {
      const Vector3i p{bx * kBrick + (v % kBrick), by * kBrick + (v / kBrick % kBrick), bz * kBrick + v / (kBrick * kBrick)};
      values.push_back(p.x >= dims.x || p.y >= dims.y || p.z >= dims.z ? std::numeric_limits<float>::quiet_NaN()
                                                                        : value(Vector3d(voxelCentre(params, p))));
    }
  };
  // Splits a brick into its eight halves while it may reach the band; the
  // face nearest to a brick bounds the searches of its halves.
  auto refine = [&](auto& self, int level, int bx, int by, int bz, FaceId hint,
                    const std::vector<Tangent>* parentFaces, const Vector3d& parentCentre,
                    std::vector<float>& values) -> void {
    const int voxels = kBrick << (kLevels - 1 - level), fine = 1 << (kLevels - 1 - level);
    if (bx * fine >= b.x || by * fine >= b.y || bz * fine >= b.z) return;
    const Vector3d centre = centreOf(bx, by, bz, voxels);
    if (level + 2 == kLevels && !direct) {
      // Above the finest bricks, one walk finds the nearest face and gathers
      // every face that any of the eight children can collect: a child's
      // centre lies within `shift` of this one, its hint face within that
      // of this distance. The radius shrinks as nearer faces turn up, and
      // the faces beyond its final value are dropped. The finest bricks
      // below do not gather, so one buffer per thread serves.
      const double far = upper + reach[level], near = std::max(0.0, lower - reach[level]);
      const Vector3d step(0.25 * voxels * params.voxelSize.x, 0.25 * voxels * params.voxelSize.y,
                          0.25 * voxels * params.voxelSize.z);
      const double shift = step.length(), r = reach[level + 1];
      auto radiusOf = [&](double d) { return std::min(d + 2 * shift + 2 * r, upper + r + shift) + 2 * slack; };
      Nearest best{FaceId(), far * far};
      if (hint.isValid()) {
        const double hintSq = corners.distanceSq(hint, centre);
        if (hintSq < near * near) return;
        best.distSq = std::min(best.distSq, pastFace(hintSq));
      }
      double radius = radiusOf(std::sqrt(best.distSq)), radiusSq = radius * radius;
      thread_local std::vector<Candidate> gathered;
      thread_local std::vector<Tangent> gatheredTangents;
      gathered.clear();
      gatheredTangents.clear();
      bool below = false;
      walkNearestFirst(
          tree, centre, [&] { return radiusSq; },
          [&](FaceId f) {
            if (!corners.inRegion[size_t(f.id)] || !sphereGap(spheres[size_t(f.id)], centre, radius)) return false;
            const Vector3d q = corners.nearestPoint(f, centre);
            const double d2 = distanceSq(q, centre);
            if (d2 < best.distSq) {
              best = {f, d2};
              if (d2 < near * near) return below = true;
              radius = radiusOf(std::sqrt(d2));
              radiusSq = radius * radius;
            }
            if (d2 < radiusSq) gathered.push_back({d2, f.id, q});
            return false;
          });
      const double d = std::sqrt(best.distSq);
      if (below || !best.face.isValid() || !(d < far && d >= near)) return;
      for (const Candidate& c : gathered)
        if (c.distSq < radiusSq) gatheredTangents.push_back(tangentOf(c, centre));
      for (int k = 0; k < 8; ++k)
        self(self, level + 1, 2 * bx + (k & 1), 2 * by + ((k >> 1) & 1), 2 * bz + (k >> 2), best.face,
             &gatheredTangents, centre, values);
      return;
    }
    if (level + 1 < kLevels) {
      const auto proj = nearestIfInReach(centre, corners, tree, reach[level], lower, upper, hint);
      if (!proj.face.isValid()) return;
      for (int k = 0; k < 8; ++k)
        self(self, level + 1, 2 * bx + (k & 1), 2 * by + ((k >> 1) & 1), 2 * bz + (k >> 2), proj.face, nullptr,
             centre, values);
      return;
    }
    if (direct) {
      const auto proj = nearestIfInReach(centre, corners, tree, reach[level], lower, upper, hint);
      if (!proj.face.isValid()) return;
      table.slot[table.brickIndex(bx, by, bz)] = uint32_t(values.size());
      brickValues(bx, by, bz, values, [&](const Vector3d& at) {
        const double limitSq = std::min(double(params.maxDistSq), pastFace(corners.distanceSq(proj.face, at)));
        const Nearest found = nearestFace(at, tree, corners, limitSq, belowBandSq);
        return found.face.isValid() && found.distSq >= params.minDistSq && found.distSq < params.maxDistSq
                   ? float(std::sqrt(found.distSq))
                   : std::numeric_limits<float>::quiet_NaN();
      });
      return;
    }
    // The finest brick: its candidates are the faces within its distance
    // plus twice its reach. The parent's face bounds that distance, so one
    // pass finds the nearest face and the candidates together.
    const double r = reach[level], far = upper + r, near = std::max(0.0, lower - r);
    const double hintSq = corners.distanceSq(hint, centre);
    if (hintSq < near * near) return;
    thread_local std::vector<Candidate> found;
    found.clear();
    const double radius = std::min(std::sqrt(hintSq) + 2 * r, far) + slack;
    {
      // The parent's tangent planes rule out the faces that cannot come
      // within the radius, and the whole brick when none comes within its
      // reach of the band.
      const Vector3d delta = centre - parentCentre;
      double nearest = std::numeric_limits<double>::infinity();
      for (const Tangent& t : *parentFaces) nearest = std::min(nearest, t.below(delta));
      if (nearest - slack >= far) return;
      const double radiusSq = radius * radius;
      for (const Tangent& t : *parentFaces) {
        if (t.below(delta) - slack >= radius) continue;
        const Vector3d q = corners.nearestPoint(FaceId(t.face), centre);
        const double d2 = distanceSq(q, centre);
        if (d2 < radiusSq) found.push_back({d2, t.face, q});
      }
    }
    if (found.empty()) return;
    double nearestSq = found.front().distSq;
    for (const Candidate& c : found) nearestSq = std::min(nearestSq, c.distSq);
    const double d = std::sqrt(nearestSq);
    if (!(d < far && d >= near)) return;
    const double radiusSq = std::pow(std::min(d + 2 * r, far) + slack, 2);
    // The kept faces in increasing order of distance, by a key that packs
    // the single-precision distance (its bits order as the values) and the
    // index: a rounding that swaps two faces is covered by the slack below.
    thread_local std::vector<uint64_t> order;
    order.clear();
    for (size_t k = 0; k < found.size(); ++k)
      if (found[k].distSq < radiusSq)
        order.push_back(uint64_t(std::bit_cast<uint32_t>(float(found[k].distSq))) << 32 | uint64_t(k));
    std::sort(order.begin(), order.end());
    table.slot[table.brickIndex(bx, by, bz)] = uint32_t(values.size());
    // Each voxel takes the nearest of the candidates. The distance to a
    // face is convex, so its tangent plane at the centre bounds it from
    // below everywhere: most faces are ruled out without their distance.
    thread_local std::vector<Tangent> tangents;
    tangents.clear();
    for (const uint64_t key : order) tangents.push_back(tangentOf(found[size_t(key & 0xffffffffu)], centre));
    brickValues(bx, by, bz, values, [&](const Vector3d& at) {
      const Vector3d delta = at - centre;
      const double away = delta.length() + slack;
      // Faces no nearer than the band's top leave the voxel NaN, as does any
      // face below its bottom: neither needs the nearest.
      double bestSq = std::numeric_limits<double>::infinity(), best = aboveBand;
      for (const Tangent& t : tangents) {
        // Later faces are no nearer to the centre, so none can beat the best.
        if (t.distance - away >= best) break;
        if (t.below(delta) - slack >= best) continue;
        const double e2 = corners.distanceSq(FaceId(t.face), at);
        if (e2 < bestSq) {
          bestSq = e2;
          best = std::sqrt(e2);
          if (bestSq < params.minDistSq) break;
        }
      }
      return bestSq >= params.minDistSq && bestSq < params.maxDistSq ? float(best)
                                                                      : std::numeric_limits<float>::quiet_NaN();
    });
  };
  const int64_t topCount = int64_t(table.values.size());
  // A top brick takes milliseconds, so a report after each keeps a stop prompt.
  const bool done = Parallel::For(
      int64_t(0), topCount, Parallel::CallSimplyMaker{},
      [&](int64_t t) {
        const int tx = int(t % table.tops.x), ty = int(t / table.tops.x % table.tops.y),
                  tz = int(t / (int64_t(table.tops.x) * table.tops.y));
        refine(refine, 0, tx, ty, tz, FaceId(), nullptr, Vector3d(), table.values[size_t(t)]);
      },
      progress, 1);
  if (!done) return std::nullopt;
  return table;
}

}  // namespace

std::optional<FunctionVolume> bandedDistanceVolume(const RegionMesh<FaceTag>& region,
                                                   const MeshToDistanceVolumeParams& params,
                                                   const ProgressFn& progress) {
  auto built = buildBricks(region, params, progress);
  if (!built) return std::nullopt;
  FunctionVolume volume;
  volume.dims = params.dimensions;
  volume.voxelSize = params.voxelSize;
  auto table = std::make_shared<const BrickTable>(std::move(*built));
  volume.data = [table](const Vector3i& p) {
    const int bx = p.x / kBrick, by = p.y / kBrick, bz = p.z / kBrick;
    const uint32_t slot = table->slot[table->brickIndex(bx, by, bz)];
    if (slot == kNoValues) return std::numeric_limits<float>::quiet_NaN();
    const int v = p.x % kBrick + kBrick * (p.y % kBrick + kBrick * (p.z % kBrick));
    return table->values[table->topIndex(bx, by, bz)][slot + uint32_t(v)];
  };
  volume.rows = [table, dimX = params.dimensions.x](int y, int z, float* out) {
    const int by = y / kBrick, bz = z / kBrick, inBrick = kBrick * (y % kBrick + kBrick * (z % kBrick));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int bx = 0, x = 0; x < dimX; ++bx) {
      const int end = std::min(dimX, x + kBrick);
      const uint32_t slot = table->slot[table->brickIndex(bx, by, bz)];
      if (slot == kNoValues) {
        for (; x < end; ++x) out[x] = nan;
        continue;
      }
      const float* values = table->values[table->topIndex(bx, by, bz)].data() + slot + uint32_t(inBrick);
      for (int k = 0; x < end; ++x, ++k) out[x] = values[k];
    }
  };
  return volume;
}

}  // namespace wold::volume
