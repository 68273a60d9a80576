#include "Tessel/volume/BandedDistanceVolume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeSearch.h"
#include "Tessel/geometry/MeshProjection.h"

namespace wold::volume {

namespace {

constexpr int kBrick = 2;   // voxels per brick edge
constexpr int kLevels = 4;  // brick sizes tested from the top: 16, 8, 4, 2 voxels
constexpr int kTopBricks = 1 << (kLevels - 1);  // bricks per top-level edge

using Corners = std::array<Vector3d, 3>;

// Squared distance from p to the triangle, by the same arithmetic as the
// tree search's nearest point, so both give the same value.
inline double triangleDistanceSq(const Vector3d& p, const Corners& t) {
  const Vector3d &a = t[0], &b = t[1], &c = t[2];
  const Vector3d ab = b - a, ac = c - a, ap = p - a;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return distanceSq(a, p);
  const Vector3d bp = p - b;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return distanceSq(b, p);
  const Vector3d cp = p - c;
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return distanceSq(c, p);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return distanceSq(a + (d1 / (d1 - d3)) * ab, p);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d6 <= 0) return distanceSq(a + (d2 / (d2 - d6)) * ac, p);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0) {
    if (d3 > d4) return distanceSq(b, p);
    if (d6 > d5) return distanceSq(c, p);
    return distanceSq(b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b), p);
  }
  const double s = 1 / (va + vb + vc);
  return distanceSq(a + (vb * s) * ab + (vc * s) * ac, p);
}

// The region's triangles by face id, read without the mesh's topology; a
// face outside the region or invalid has `inRegion` clear.
struct FaceTriangles {
  std::vector<Corners> corners;
  std::vector<uint8_t> inRegion;
  double distanceSq(FaceId f, const Vector3d& p) const { return triangleDistanceSq(p, corners[size_t(f.id)]); }
};

// Per brick, the faces that can be nearest to one of its voxel centres, when
// some of them can lie in the band: `count` ids from `offset` in the list of
// the brick's top-level brick. Count 0 means every voxel of the brick is NaN;
// a single negative id -1 - f gives only the brick's nearest face f.
struct BrickTable {
  Vector3i bricks, tops;
  std::vector<uint32_t> offset;
  std::vector<uint16_t> count;
  std::vector<std::vector<int32_t>> lists;  // per top-level brick
  // Beside each face, a lower bound of its squared distance to any voxel
  // centre of the brick; a brick's faces are in increasing order of it.
  std::vector<std::vector<float>> boundSq;
  // Per face of the mesh, a sphere holding it (centre, radius), rounded out:
  // a voxel skips the exact distance of a face whose sphere is not nearer
  // than the best face so far.
  std::vector<std::array<float, 4>> spheres;
  FaceTriangles faces;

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

// The distance from `centre` to its nearest face when some point within
// `reach` of it can lie in the band [lower, upper) of distances; else
// nothing. Every point within `reach` lies within the distance found plus
// `reach`, so a centre outside the widened band rules all of them out. A
// valid `hint` face bounds the search, and rules the points out at once when
// it is near enough.
struct Nearest {
  FaceId face;
  double distSq = 0;
};

// The nearest face to p nearer than sqrt(limitSq), visited as the tree's
// projection search does; it stops at the first face within sqrt(lowerSq).
Nearest nearestFace(const Vector3d& p, const AABBTree& tree, const FaceTriangles& faces, double limitSq,
                    double lowerSq) {
  Nearest best{FaceId(), limitSq};
  walkNearestFirst(
      tree.nodes(), [&](const Box3d& box) { return box.distanceSq(p); }, [&] { return best.distSq; },
      [&](const AABBTree::Node& n) {
        const FaceId f = n.leafId();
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
Nearest nearestIfInReach(const Vector3d& centre, const FaceTriangles& faces, const AABBTree& tree, double reach,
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
  table.offset.assign(brickCount, 0);
  table.count.assign(brickCount, 0);
  table.lists.resize(size_t(table.tops.x) * size_t(table.tops.y) * size_t(table.tops.z));
  table.boundSq.resize(table.lists.size());
  const Tessel& mesh = *region.mesh;
  table.spheres.resize(mesh.RawFaceCount(), {0, 0, 0, std::numeric_limits<float>::infinity()});
  FaceTriangles& corners = table.faces;
  corners.corners.resize(mesh.RawFaceCount());
  corners.inRegion.assign(mesh.RawFaceCount(), 0);
  Parallel::For(size_t(0), table.spheres.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
    if (!mesh.Valid(FaceId(int(f))) || (region.region && !region.region->test(FaceId(int(f))))) return;
    const Triangle3d t = mesh.GetTriangle3DUnsafe(FaceId(int(f)));
    corners.corners[f] = {t[0], t[1], t[2]};
    corners.inRegion[f] = 1;
    const Vector3d c = (t[0] + t[1] + t[2]) / 3.0;
    const double r = std::sqrt(std::max({distanceSq(c, t[0]), distanceSq(c, t[1]), distanceSq(c, t[2])}));
    const Vector3f cf(c);
    // The float centre moves by its rounding; the radius covers that and its own.
    const double shift = std::sqrt(distanceSq(Vector3d(cf), c));
    table.spheres[f] = {cf.x, cf.y, cf.z, std::nextafter(float((r + shift) * (1 + 1e-6)), INFINITY)};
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
  const AABBTree& tree = region.mesh->GetAlgAABBTree(true);
  double reach[kLevels];
  for (int level = 0; level < kLevels; ++level) reach[level] = reachOf(kBrick << (kLevels - 1 - level));

  // A voxel's nearest face lies within its distance of it, so within the
  // brick centre's distance plus twice the brick's reach of that centre.
  // Not `exact`: every face whose sphere reaches within the radius, with
  // no distance measured.
  auto collect = [&](const Vector3d& centre, double radius, std::vector<std::pair<double, int32_t>>& out,
                     bool exact) {
    const double radiusSq = radius * radius;
    walkNearestFirst(
        tree.nodes(), [&](const Box3d& box) { return box.distanceSq(centre); }, [&] { return radiusSq; },
        [&](const AABBTree::Node& n) {
          const FaceId f = n.leafId();
          if (corners.inRegion[size_t(f.id)]) {
            if (!exact) {
              if (sphereGap(table.spheres[size_t(f.id)], centre, radius)) out.emplace_back(0, f.id);
              return false;
            }
            const double d2 = corners.distanceSq(f, centre);
            if (d2 < radiusSq) out.emplace_back(d2, f.id);
          }
          return false;
        });
  };

  // Splits a brick into its eight halves while it may reach the band; the
  // face nearest to a brick bounds the searches of its halves.
  auto refine = [&](auto& self, int level, int bx, int by, int bz, FaceId hint,
                    const std::vector<std::pair<double, int32_t>>* parentFaces, std::vector<int32_t>& list,
                    std::vector<float>& bounds) -> void {
    const int voxels = kBrick << (kLevels - 1 - level), fine = 1 << (kLevels - 1 - level);
    if (bx * fine >= b.x || by * fine >= b.y || bz * fine >= b.z) return;
    const Vector3d centre = centreOf(bx, by, bz, voxels);
    if (level + 1 < kLevels) {
      const auto proj = nearestIfInReach(centre, corners, tree, reach[level], lower, upper, hint);
      if (!proj.face.isValid()) return;
      // Above the finest bricks, one walk gathers every face that any of
      // the eight children can collect: a child's centre lies within
      // `shift` of this one, its hint face within that of this distance.
      std::vector<std::pair<double, int32_t>> gathered;
      if (level + 2 == kLevels) {
        const Vector3d step(0.25 * voxels * params.voxelSize.x, 0.25 * voxels * params.voxelSize.y,
                            0.25 * voxels * params.voxelSize.z);
        const double shift = step.length(), r = reach[level + 1];
        collect(centre, std::min(std::sqrt(proj.distSq) + 2 * shift + 2 * r, upper + r + shift) + 2 * slack, gathered,
                false);
      }
      for (int k = 0; k < 8; ++k)
        self(self, level + 1, 2 * bx + (k & 1), 2 * by + ((k >> 1) & 1), 2 * bz + (k >> 2), proj.face,
             level + 2 == kLevels ? &gathered : nullptr, list, bounds);
      return;
    }
    // The finest brick: its candidates are the faces within its distance
    // plus twice its reach. The parent's face bounds that distance, so one
    // pass finds the nearest face and the candidates together.
    const double r = reach[level], far = upper + r, near = std::max(0.0, lower - r);
    const double hintSq = corners.distanceSq(hint, centre);
    if (hintSq < near * near) return;
    std::vector<std::pair<double, int32_t>> found;
    const double radius = std::min(std::sqrt(hintSq) + 2 * r, far) + slack;
    if (parentFaces) {
      const double radiusSq = radius * radius;
      for (const auto& [unused, f] : *parentFaces) {
        if (!sphereGap(table.spheres[size_t(f)], centre, radius)) continue;
        const double d2 = corners.distanceSq(FaceId(f), centre);
        if (d2 < radiusSq) found.emplace_back(d2, f);
      }
    } else {
      collect(centre, radius, found, true);
    }
    if (found.empty()) return;
    std::sort(found.begin(), found.end());
    const double d = std::sqrt(found.front().first);
    if (!(d < far && d >= near)) return;
    const double radiusSq = std::pow(std::min(d + 2 * r, far) + slack, 2);
    while (found.back().first >= radiusSq) found.pop_back();
    const size_t start = list.size(), i = table.brickIndex(bx, by, bz);
    // A crowded brick keeps only its nearest face, as a search bound.
    if (found.size() > 0xffff) {
      list.push_back(-1 - found.front().second);
      bounds.push_back(0);
      table.count[i] = 1;
    } else {
      for (const auto& [d2, f] : found) {
        const double lb = std::max(0.0, std::sqrt(d2) - r);
        list.push_back(f);
        // Rounded down, so the bound never exceeds the true distance.
        bounds.push_back(std::nextafter(float(lb * lb), 0.0f));
      }
      table.count[i] = uint16_t(found.size());
    }
    table.offset[i] = uint32_t(start);
  };
  const int64_t topCount = int64_t(table.lists.size());
  // A top brick takes milliseconds, so a report after each keeps a stop prompt.
  const bool done = Parallel::For(
      int64_t(0), topCount, Parallel::CallSimplyMaker{},
      [&](int64_t t) {
        const int tx = int(t % table.tops.x), ty = int(t / table.tops.x % table.tops.y),
                  tz = int(t / (int64_t(table.tops.x) * table.tops.y));
        refine(refine, 0, tx, ty, tz, FaceId(), nullptr, table.lists[size_t(t)], table.boundSq[size_t(t)]);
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
  volume.data = [params, region, table](const Vector3i& p) {
    const int bx = p.x / kBrick, by = p.y / kBrick, bz = p.z / kBrick;
    const size_t i = table->brickIndex(bx, by, bz);
    const int n = table->count[i];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (n == 0) return nan;
    const size_t top = table->topIndex(bx, by, bz);
    const int32_t* faces = table->lists[top].data() + table->offset[i];
    const float* boundSq = table->boundSq[top].data() + table->offset[i];
    const Vector3d centre(voxelCentre(params, p));
    if (faces[0] < 0) {
      // The brick's nearest face bounds this voxel's distance: below the band
      // it settles the value, else the search stops there.
      const double bound = table->faces.distanceSq(FaceId(-1 - faces[0]), centre);
      if (bound < params.minDistSq) return nan;
      return bandDistance(region, centre, params, pastFace(bound));
    }
    // The nearest of the brick's candidates is the nearest face of all; the
    // ones whose bound is not below the best distance so far cannot beat it.
    double d2 = params.maxDistSq, d = std::sqrt(d2);
    for (int k = 0; k < n && double(boundSq[k]) < d2; ++k) {
      if (!sphereGap(table->spheres[size_t(faces[k])], centre, d)) continue;
      const double e2 = table->faces.distanceSq(FaceId(faces[k]), centre);
      if (!(e2 < d2)) continue;
      if (e2 < params.minDistSq) return nan;
      d2 = e2;
      d = std::sqrt(d2);
    }
    if (d2 >= params.maxDistSq) return nan;
    return float(std::sqrt(d2));
  };
  return volume;
}

}  // namespace wold::volume
