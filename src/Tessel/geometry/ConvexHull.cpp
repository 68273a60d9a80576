/*
 * Builds a hull by inserting points one at a time. Two opposite faces over three extreme points
 * form a flat closed start, and each remaining point waits in the list of one face. The main loop
 * takes the face with the farthest waiting point from the queue, splits it there, flips edges
 * around the new vertex and deals the affected points out again. Hull, lists and queue share the
 * same face ids, so a new face must enter the queue and the lists before either is read for it.
 */
#include "Tessel/geometry/ConvexHull.h"

#include <utility>
#include <vector>

#include "Tessel/geometry/FlipEdgesIn.h"

namespace wold::alg {

namespace {

// Lies below every distance used as a key, 0 included, so a face whose waiting points are all
// coplanar with it still counts as having work.
constexpr double kNoPoints = -1.0;

// Indexed binary max-heap of faces by key; equal keys put the larger face id
// first, so the order is total and the top is always well defined.
class FaceQueue {
 public:
  void add(FaceId f, double key) {
    if (size_t(f.id) >= keys_.size()) {
      keys_.resize(size_t(f.id) + 1, kNoPoints);
      slot_.resize(size_t(f.id) + 1, -1);
    }
    keys_[size_t(f.id)] = key;
    slot_[size_t(f.id)] = int(heap_.size());
    heap_.push_back(f.id);
    siftUp(heap_.size() - 1);
  }
  // The face must have been added before. Faces never leave the heap: one without points gets
  // kNoPoints and sinks below those with work.
  void setKey(FaceId f, double key) {
    const double old = keys_[size_t(f.id)];
    keys_[size_t(f.id)] = key;
    const size_t i = size_t(slot_[size_t(f.id)]);
    if (key > old)
      siftUp(i);
    else if (key < old)
      siftDown(i);
  }
  FaceId top() const { return FaceId(heap_.front()); }
  double topKey() const { return heap_.empty() ? kNoPoints : keys_[size_t(heap_.front())]; }

 private:
  bool before(int a, int b) const {
    const double ka = keys_[size_t(a)], kb = keys_[size_t(b)];
    return ka > kb || (ka == kb && a > b);
  }
  void place(size_t i, int f) {
    heap_[i] = f;
    slot_[size_t(f)] = int(i);
  }
  void siftUp(size_t i) {
    const int f = heap_[i];
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!before(f, heap_[parent])) break;
      place(i, heap_[parent]);
      i = parent;
    }
    place(i, f);
  }
  void siftDown(size_t i) {
    const int f = heap_[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= heap_.size()) break;
      if (child + 1 < heap_.size() && before(heap_[child + 1], heap_[child])) ++child;
      if (!before(heap_[child], f)) break;
      place(i, heap_[child]);
      i = child;
    }
    place(i, f);
  }

  std::vector<int> heap_;
  std::vector<double> keys_;
  std::vector<int> slot_;
};

struct Plane {
  Vector3d n;
  double d = 0;
  double distance(const Vector3d& q) const { return dot(n, q) - d; }
};

// The unit normal makes distances comparable between faces. Corners (0,0,2), (1,0,2), (0,1,2) give
// n = (0,0,1) and d = 2, so (0,0,5) lies at distance 3.
Plane planeOf(const Vector3d& c0, const Vector3d& c1, const Vector3d& c2) {
  Plane p{cross(c1 - c0, c2 - c0), 0};
  p.n.normalize();
  p.d = dot(p.n, c0);
  return p;
}

Plane planeOf(const Tessel& hull, FaceId f) {
  const Index<VertId, 3>& c = hull.GetFaceVertsUnsafe(f);
  return planeOf(hull.GetVertexUnsafe(c[0]), hull.GetVertexUnsafe(c[1]), hull.GetVertexUnsafe(c[2]));
}

// Strictly smaller in (x, y, z) order; false whenever a NaN takes part.
bool lexLess(const Vector3d& a, const Vector3d& b) {
  if (a.x < b.x) return true;
  if (!(a.x == b.x)) return false;
  if (a.y < b.y) return true;
  if (!(a.y == b.y)) return false;
  return a.z < b.z;
}

// The first id, replaced by a later one only when its measure beats the best
// so far kept in single precision.
template <class Measure>
int farthest(const std::vector<int>& ids, Measure&& measure) {
  int best = ids.front();
  float bestValue = float(measure(best));
  for (size_t i = 1; i < ids.size(); ++i) {
    const double value = measure(ids[i]);
    if (value > double(bestValue)) {
      best = ids[i];
      bestValue = float(value);
    }
  }
  return best;
}

struct Record {
  FaceId f;
  Plane plane;
  double maxDistance = kNoPoints;
};

bool needsHullFlip(const Tessel& mesh, HEdgeId m) { return !isLocallyConvex(mesh, m); }

}  // namespace

Tessel makeConvexHull(const WoldVector<Vector3d, VertId>& positions, const VertBitSet& selected) {
  Tessel hull;
  std::vector<int> ids;
  for (VertId v : selected) {
    // Stopping here instead of skipping relies on the ids coming in ascending order.
    if (size_t(v.id) >= positions.size()) break;
    ids.push_back(v.id);
  }
  if (ids.size() < 3) return hull;
  auto at = [&](int id) -> const Vector3d& { return positions[VertId(id)]; };

  int i0 = ids.front();
  for (int q : ids)
    if (lexLess(at(q), at(i0))) i0 = q;
  const Vector3d p0 = at(i0);
  const int i1 = farthest(ids, [&](int q) { return distanceSq(at(q), p0); });
  Vector3d dir = at(i1) - p0;
  dir.normalize();
  const int i2 = farthest(ids, [&](int q) {
    const Vector3d r = p0 - at(q);
    // Removing the part along dir leaves the offset from the line: with p0 at the origin and dir
    // (1,0,0), point (3,4,0) gives t = -3 and a squared distance of 16.
    const double t = dot(r, dir) / dot(dir, dir);
    return (r - t * dir).lengthSq();
  });

  const VertId a0 = hull.AppendVertex(p0), a1 = hull.AppendVertex(at(i1)), a2 = hull.AppendVertex(at(i2));
  const FaceId front = hull.AppendFace(a0, a1, a2), back = hull.AppendFace(a0, a2, a1);

  // Conflict lists by face id; faces are never freed, so ids stay dense.
  std::vector<std::vector<int>> lists(2);
  double frontMax = kNoPoints, backMax = kNoPoints;
  const Plane initial = planeOf(p0, at(i1), at(i2));
  for (int q : ids) {
    if (q == i0 || q == i1 || q == i2) continue;
    const double s = initial.distance(at(q));
    // Coplanar points go to the front face with distance 0. The back face has the reversed plane,
    // hence the -s below.
    if (s >= 0) {
      lists[size_t(front.id)].push_back(q);
      if (s > frontMax) frontMax = s;
    } else {
      lists[size_t(back.id)].push_back(q);
      if (-s > backMax) backMax = -s;
    }
  }
  FaceQueue queue;
  queue.add(front, frontMax);
  queue.add(back, backMax);

  std::vector<int> pool;
  std::vector<Record> records;
  while (queue.topKey() > kNoPoints) {
    const FaceId t = queue.top();
    pool.clear();
    std::swap(pool, lists[size_t(t.id)]);
    if (pool.empty() || !hull.Valid(t)) {
      queue.setKey(t, kNoPoints);
      continue;
    }
    const Plane tp = planeOf(hull, t);
    int apex = pool.front();
    double apexDistance = tp.distance(at(apex));
    for (int q : pool)
      if (const double s = tp.distance(at(q)); s > apexDistance) {
        apex = q;
        apexDistance = s;
      }

    DivideFaceInfo info;
    hull.DivideFace(t, at(apex), &info);
    flipEdgesIn(hull, info.s, needsHullFlip);
    // The new faces start without points; their real keys follow once the ring's points are dealt
    // out. The lists must grow first, as the ring loop indexes them by face id.
    for (FaceId f : {info.newT1, info.newT2}) {
      queue.add(f, kNoPoints);
      if (size_t(f.id) >= lists.size()) lists.resize(size_t(f.id) + 1);
    }

    records.clear();
    // A flip only reshapes faces that then have the apex as a corner, so this ring covers every
    // point that may need another face.
    for (HEdgeId h : hull.HEOneRingIter(info.s)) {
      const FaceId f = hull.HELeft(h);
      if (!f.isValid()) continue;
      std::vector<int>& list = lists[size_t(f.id)];
      pool.insert(pool.end(), list.begin(), list.end());
      list.clear();
      records.push_back({f, planeOf(hull, f), kNoPoints});
    }
    for (int q : pool) {
      if (q == apex) continue;
      Record* best = nullptr;
      // Starting at 0 with a strict test drops points on or below all ring planes. A point 0.5
      // above one face and 0.2 above another goes to the first.
      double bestDistance = 0;
      for (Record& r : records)
        if (const double s = r.plane.distance(at(q)); s > bestDistance) {
          best = &r;
          bestDistance = s;
        }
      if (!best) continue;  // inside the hull for good
      lists[size_t(best->f.id)].push_back(q);
      if (bestDistance > best->maxDistance) best->maxDistance = bestDistance;
    }
    // Faces whose lists were emptied get kNoPoints here; a stale key would bring them back to the
    // top.
    for (const Record& r : records) queue.setKey(r.f, r.maxDistance);
  }
  return hull;
}

Tessel makeConvexHull(const Tessel& mesh) { return makeConvexHull(mesh.VertRecords(), mesh.GetValidVerts()); }

}  // namespace wold::alg
