// Eight threads of const queries on one unedited mesh whose caches start
// empty, through the flat interface and through the mesh itself: every answer
// must be the serial run's, bit for bit. scripts/check.sh also runs this
// program under ThreadSanitizer, where any race on a lazily filled cache
// (trees, normals, box, closed flag) fails it.

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "Capsa/Capsa.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

using namespace wold;

namespace {

constexpr int kThreads = 8;

// TESSEL_TASK_THREADS=1 keeps every parallel loop on the thread that runs it.
// The sanitizer run sets it: the task library is not instrumented, so its own
// hand-offs between workers would be reported as races; the eight host
// threads are what this program is about.
class TaskThreads : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* n = std::getenv("TESSEL_TASK_THREADS"); n && std::atoi(n) > 0)
      control_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       size_t(std::atoi(n)));
  }
  void TearDown() override { control_.reset(); }

 private:
  std::unique_ptr<tbb::global_control> control_;
};

const auto* const taskThreads = ::testing::AddGlobalTestEnvironment(new TaskThreads);
constexpr const char* kArch = "dental/case0_upper_model.obj";

template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Query points and rays spread over a box widened by a quarter on each side,
// so that some lie inside the mesh, some outside, and some rays miss.
struct Probe {
  std::vector<Vector3d> points;
  std::vector<Ray3d> rays;
  int vertexSlots = 0;
  int faceSlots = 0;
};

Probe makeProbe(const Vector3d& lo, const Vector3d& hi, int count, int vertexSlots, int faceSlots) {
  Probe p;
  p.vertexSlots = vertexSlots;
  p.faceSlots = faceSlots;
  const Vector3d size = hi - lo;
  const Vector3d origin = lo - 0.25 * size;
  auto unit = [](int i, int k) { return double((i * (k * 7919 + 104729)) % 1009) / 1008.0; };
  for (int i = 0; i < count; ++i) {
    const Vector3d t(unit(i, 1), unit(i, 2), unit(i, 3));
    const Vector3d q = origin + 1.5 * Vector3d(t.x * size.x, t.y * size.y, t.z * size.z);
    p.points.push_back(q);
    const Vector3d centre = 0.5 * (lo + hi);
    const Vector3d aim = centre + Vector3d(unit(i, 4) - 0.5, unit(i, 5) - 0.5, unit(i, 6) - 0.5) * size.length();
    p.rays.push_back(Ray3d(q, aim - q));
  }
  return p;
}

// Runs `work(thread)` on kThreads threads released together.
void runTogether(const std::function<void(int)>& work) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      work(t);
    });
  for (std::thread& t : threads) t.join();
}

// ---- Flat interface -----------------------------------------------------------

struct FlatAnswers {
  std::vector<int> faces, verts;
  std::vector<CapsaVector3d> projected, normals, pseudoNormals;
  // Render data with vertex normals: positions and normals, then the ints.
  std::vector<float> drawnFloats;
  std::vector<int> drawnInts;
  std::vector<RaycastHitRecord> hits;
  std::vector<int> hitFlags;
  CapsaBox3d box{};
  MeshInfo info{};
  CapsaVector3d refused{1, 1, 1};
};

std::atomic<int> logLines{0};
void countLine(int, CString) { logLines.fetch_add(1); }

// The kinds of query in an order that starts at `first`, so that the threads
// race for different caches first.
FlatAnswers flatQueries(void* h, const Probe& probe, int first) {
  const size_t n = probe.points.size();
  FlatAnswers a;
  a.faces.resize(n);
  a.verts.resize(n);
  a.projected.resize(n);
  a.normals.resize(n);
  a.hits.resize(n);
  a.hitFlags.resize(n);
  a.pseudoNormals.resize(n);
  const std::array<std::function<void()>, 6> kinds{
      [&] {
        for (size_t i = 0; i < n; ++i) a.faces[i] = Wold_ClosestFace(h, &probe.points[i].x);
        for (size_t i = 0; i < n; ++i) a.verts[i] = Wold_ClosestVertex(h, &probe.points[i].x);
      },
      [&] {
        for (size_t i = 0; i < n; ++i) a.projected[i] = Wold_ProjectedPoint(h, &probe.points[i].x);
      },
      [&] {
        for (size_t i = 0; i < n; ++i) {
          const Ray3d& r = probe.rays[i];
          const CapsaRay3d ray{{r.origin.x, r.origin.y, r.origin.z}, {r.direction.x, r.direction.y, r.direction.z}};
          a.hitFlags[i] = Wold_Raycast(h, &ray, &a.hits[i], 10.0) ? 1 : 0;
        }
      },
      [&] {
        for (size_t i = 0; i < n; ++i)
          a.normals[i] = Wold_GetVertexNormal(h, int((i * 7919) % size_t(probe.vertexSlots)), true);
        // A refused call: one error line, logged from every thread at once.
        a.refused = Wold_ProjectedPoint(h, nullptr);
      },
      [&] {
        a.box = Wold_GetBounds(h);
        a.info = Wold_MeshInfo(h);
        for (size_t i = 0; i < n; ++i)
          a.pseudoNormals[i] =
              Wold_GetPseudoNormal(h, int((i * 104729) % size_t(probe.faceSlots)), &probe.points[i].x);
      },
      [&] {
        const size_t v = size_t(probe.vertexSlots), f = size_t(Wold_ValidFaceCount(h));
        a.drawnFloats.assign(6 * v, -9.f);
        a.drawnInts.assign(3 * f + size_t(probe.faceSlots) + f, -9);
        int* ints = a.drawnInts.data();
        RenderMeshArrays arrays{{a.drawnFloats.data(), int32_t(v), 12},
                                {a.drawnFloats.data() + 3 * v, int32_t(v), 12},
                                {ints, int32_t(f), 12},
                                {ints + 3 * f, int32_t(probe.faceSlots), 4},
                                {ints + 3 * f + probe.faceSlots, int32_t(f), 4}};
        EXPECT_TRUE(Wold_FillRenderMeshData(h, &arrays, 1, false));
      },
  };
  for (size_t k = 0; k < kinds.size(); ++k) kinds[(size_t(first) + k) % kinds.size()]();
  return a;
}

void expectSameFlat(const FlatAnswers& serial, const FlatAnswers& got) {
  EXPECT_EQ(serial.faces, got.faces);
  EXPECT_EQ(serial.verts, got.verts);
  EXPECT_EQ(serial.hitFlags, got.hitFlags);
  size_t differ = 0;
  for (size_t i = 0; i < serial.faces.size(); ++i)
    differ += !sameBits(serial.projected[i], got.projected[i]) || !sameBits(serial.normals[i], got.normals[i]) ||
              !sameBits(serial.hits[i], got.hits[i]) || !sameBits(serial.pseudoNormals[i], got.pseudoNormals[i]);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(serial.drawnInts, got.drawnInts);
  EXPECT_TRUE(serial.drawnFloats.size() == got.drawnFloats.size() &&
              std::memcmp(serial.drawnFloats.data(), got.drawnFloats.data(), 4 * serial.drawnFloats.size()) == 0);
  EXPECT_TRUE(sameBits(serial.box, got.box));
  EXPECT_TRUE(sameBits(serial.info, got.info));
  EXPECT_TRUE(sameBits(got.refused, CapsaVector3d{0, 0, 0}));
}

// `fresh` has never been queried; `twin` is an independent copy of it.
void checkFlat(void* fresh, void* twin, int pointCount) {
  const CapsaBox3d b = Wold_GetBounds(twin);
  const Probe probe = makeProbe({b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}, pointCount,
                                Wold_RawVertexCount(twin), Wold_RawFaceCount(twin));
  Wold_SetInterceptLogCallback(&countLine);
  logLines = 0;
  const FlatAnswers serial = flatQueries(twin, probe, 0);
  ASSERT_GT(std::count(serial.hitFlags.begin(), serial.hitFlags.end(), 1), 0);
  ASSERT_GT(std::count(serial.hitFlags.begin(), serial.hitFlags.end(), 0), 0);
  std::vector<FlatAnswers> answers(kThreads);
  runTogether([&](int t) { answers[size_t(t)] = flatQueries(fresh, probe, t); });
  Wold_SetInterceptLogCallback(nullptr);
  EXPECT_EQ(logLines.load(), 1 + kThreads);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    expectSameFlat(serial, answers[size_t(t)]);
  }
}

struct Handle {
  void* h = nullptr;
  explicit Handle(void* handle) : h(handle) {}
  ~Handle() { Wold_MeshDestroy(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

TEST(ConcurrentReads, FlatQueriesOnAGeneratedMeshMatchTheSerialRun) {
  const generated::FlatMesh sphere = generated::sphere(60, 80);
  NativeMeshData data{};
  data.vertices = {const_cast<double*>(sphere.coords.data()), int32_t(sphere.coords.size()), 8};
  data.faces = {const_cast<int*>(sphere.indices.data()), int32_t(sphere.indices.size()), 4};
  const Handle fresh(Wold_CreateMesh6(&data));
  const Handle twin(Wold_MeshDeepCopy(fresh.h));
  ASSERT_GT(Wold_ValidFaceCount(fresh.h), 0);
  checkFlat(fresh.h, twin.h, 400);
}

TEST(ConcurrentReads, FlatQueriesOnARealArchMatchTheSerialRun) {
  TESSEL_REQUIRE_DATA(arch, kArch);
  const Handle fresh(Wold_ReadMesh(arch.string().c_str()));
  ASSERT_NE(fresh.h, nullptr);
  // Copied before any query, so the copy carries no cache either.
  const Handle twin(Wold_MeshDeepCopy(fresh.h));
  checkFlat(fresh.h, twin.h, 300);
}

// ---- The mesh's own cached queries ----------------------------------------------

struct MeshAnswers {
  std::vector<int> faces;
  std::vector<Vector3d> projected, normals, blended;
  std::vector<RaycastHitInfo3d> hits;
  std::vector<int> hitFlags;
  Box3d box;
  bool closed = false;
  const WoldAABBTree* triangleTree = nullptr;
  const AABBTree* faceTree = nullptr;
};

MeshAnswers meshQueries(Tessel& mesh, const Probe& probe, int first) {
  const size_t n = probe.points.size();
  MeshAnswers a;
  a.faces.resize(n);
  a.projected.resize(n);
  a.normals.resize(n);
  a.blended.resize(n);
  a.hits.resize(n);
  a.hitFlags.resize(n);
  const std::array<std::function<void()>, 5> kinds{
      [&] {
        const WoldAABBTree& tree = mesh.GetAABBTree(true);
        a.triangleTree = &tree;
        for (size_t i = 0; i < n; ++i) {
          a.faces[i] = tree.FindNearestTriangle(probe.points[i]).id;
          a.projected[i] = tree.Project(probe.points[i]);
        }
      },
      [&] {
        for (size_t i = 0; i < n; ++i) {
          RaycastHitInfo3d hit;
          a.hitFlags[i] = mesh.GetAABBTree(false).RaycastHit(probe.rays[i], hit) ? 1 : 0;
          if (a.hitFlags[i]) a.hits[i] = hit;
        }
      },
      [&] {
        for (size_t i = 0; i < n; ++i) {
          a.normals[i] = mesh.GetCachedVertexNormal(VertId(int((i * 7919) % size_t(probe.vertexSlots))));
          a.blended[i] = mesh.GetTriangleBarycentricNormal(FaceId(int((i * 104729) % size_t(probe.faceSlots))),
                                                           0.2, 0.3, 0.5);
        }
      },
      [&] {
        a.box = mesh.GetBoundBox();
        a.closed = mesh.IsClosed();
        a.faceTree = &mesh.GetAlgAABBTree(true);
      },
      // A forced refresh of current caches changes nothing that others read.
      [&] {
        mesh.BuildNormal(true);
        mesh.BuildBoundBox(true);
      },
  };
  for (size_t k = 0; k < kinds.size(); ++k) kinds[(size_t(first) + k) % kinds.size()]();
  return a;
}

void checkMesh(Tessel& fresh) {
  Tessel twin(fresh);
  const Box3d b = twin.ComputeBoundBox();
  const Probe probe = makeProbe(b.min, b.max, 300, int(twin.RawVertexCount()), int(twin.RawFaceCount()));
  const MeshAnswers serial = meshQueries(twin, probe, 0);
  std::vector<MeshAnswers> answers(kThreads);
  runTogether([&](int t) { answers[size_t(t)] = meshQueries(fresh, probe, t); });
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const MeshAnswers& got = answers[size_t(t)];
    EXPECT_EQ(serial.faces, got.faces);
    EXPECT_EQ(serial.hitFlags, got.hitFlags);
    size_t differ = 0;
    for (size_t i = 0; i < serial.faces.size(); ++i)
      differ += !sameBits(serial.projected[i], got.projected[i]) || !sameBits(serial.normals[i], got.normals[i]) ||
                !sameBits(serial.blended[i], got.blended[i]) || serial.hits[i].face != got.hits[i].face ||
                !sameBits(serial.hits[i].hitPoint, got.hits[i].hitPoint) ||
                !sameBits(serial.hits[i].distance, got.hits[i].distance);
    EXPECT_EQ(differ, 0u);
    EXPECT_TRUE(sameBits(serial.box, got.box));
    EXPECT_EQ(serial.closed, got.closed);
    // Built once: every thread got the same trees.
    EXPECT_EQ(got.triangleTree, answers[0].triangleTree);
    EXPECT_EQ(got.faceTree, answers[0].faceTree);
  }
  EXPECT_EQ(answers[0].faceTree->nodes().size(), serial.faceTree->nodes().size());
  EXPECT_TRUE(fresh.HasCurrentAABBTree());
}

TEST(ConcurrentReads, CachedMeshQueriesOnAGeneratedMeshMatchTheSerialRun) {
  const generated::FlatMesh sphere = generated::sphere(60, 80);
  Tessel mesh(sphere.coords, sphere.indices);
  checkMesh(mesh);
}

TEST(ConcurrentReads, CachedMeshQueriesOnARealArchMatchTheSerialRun) {
  TESSEL_REQUIRE_DATA(arch, kArch);
  std::string error;
  const std::shared_ptr<Tessel> mesh = TesselReader::ReadMesh(arch, error);
  ASSERT_TRUE(mesh) << error;
  checkMesh(*mesh);
}

// A copy taken while other threads fill the source's caches gets either the
// built caches or none, never half of one.
TEST(ConcurrentReads, CopyingWhileOthersFillTheCaches) {
  const generated::FlatMesh sphere = generated::sphere(40, 60);
  Tessel mesh(sphere.coords, sphere.indices);
  const Box3d box = mesh.ComputeBoundBox();
  std::vector<std::unique_ptr<Tessel>> copies(kThreads);
  runTogether([&](int t) {
    if (t % 2 == 0) {
      copies[size_t(t)] = std::make_unique<Tessel>(mesh);
    } else {
      mesh.GetAABBTree(true);
      mesh.BuildNormal(false);
      mesh.GetBoundBox();
    }
  });
  for (int t = 0; t < kThreads; t += 2) {
    Tessel& copy = *copies[size_t(t)];
    EXPECT_TRUE(sameBits(copy.GetBoundBox(), box));
    EXPECT_EQ(copy.GetAABBTree(true).FindNearestTriangle(Vector3d(0, 0, 2)),
              mesh.GetAABBTree(true).FindNearestTriangle(Vector3d(0, 0, 2)));
    EXPECT_TRUE(sameBits(copy.GetCachedVertexNormal(VertId(0)), mesh.GetCachedVertexNormal(VertId(0))));
  }
}

}  // namespace

namespace {

// After an edit the first of several readers that ask rebuilds each stale
// cache once; all of them get the new answers.
TEST(ConcurrentReads, StaleCachesAfterAnEditAreRebuiltOnce) {
  const generated::FlatMesh sphere = generated::sphere(30, 40);
  Tessel mesh(sphere.coords, sphere.indices);
  mesh.GetAABBTree(true);
  mesh.BuildNormal(false);
  mesh.GetBoundBox();
  mesh.SetVertex(VertId(0), Vector3d(0, 0, 3));  // the north pole moves out
  struct Seen {
    const WoldAABBTree* tree = nullptr;
    Box3d box;
    Vector3d normal;
  };
  // A copy carries the stale stamps, so it recomputes on its own.
  const Vector3d expected = Tessel(mesh).GetCachedVertexNormal(VertId(1));
  std::vector<Seen> seen(kThreads);
  runTogether([&](int t) {
    Seen& s = seen[size_t(t)];
    s.tree = &mesh.GetAABBTree(true);
    s.box = mesh.GetBoundBox();
    s.normal = mesh.GetCachedVertexNormal(VertId(1));
  });
  for (const Seen& s : seen) {
    EXPECT_EQ(s.tree, seen[0].tree);
    EXPECT_EQ(s.box.max.z, 3.0);
    EXPECT_TRUE(sameBits(s.normal, expected));
  }
  EXPECT_EQ(seen[0].tree->FindNearestVertex(Vector3d(0, 0, 3)), VertId(0));
  EXPECT_TRUE(mesh.HasCurrentAABBTree());
}

}  // namespace
