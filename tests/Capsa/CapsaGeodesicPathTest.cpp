/*
 * Checks the flat exports that find a path over a mesh surface through control points and cut the
 * mesh along it. A path handle is created on a mesh, given its points and options, computed, and
 * then asked for its points or for the inside and outside parts. Control points travel as a
 * NativeArray that borrows a vector's memory, so that vector must live through the call. The tests
 * cover refused handles and input, the flags that drop an end, and the closed loop that a cut
 * needs.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "FlatHost.h"

using namespace flathost;

namespace {

CPathPoint point(double x, double y, double z, int id = 0) { return {id, 0, x, y, z}; }

// n points on the circle at height z around the z axis of a unit sphere.
std::vector<CPathPoint> latitude(double z, int n) {
  // For z = 0.5 the radius is sqrt(0.75), about 0.866, and n = 8 puts the points 45 degrees apart.
  // The first point is not repeated at the end, so closing the ring is left to SetLoop. z must lie
  // in -1 to 1.
  std::vector<CPathPoint> out;
  const double r = std::sqrt(1 - z * z);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    out.push_back(point(r * std::cos(a), r * std::sin(a), z, i));
  }
  return out;
}

// Borrows the vector's memory without copying, so the vector must outlive the view and must not
// grow meanwhile. Taking a non-const reference keeps temporaries out. 32 is the size of one record
// in bytes.
NativeArray viewOf(std::vector<CPathPoint>& points) { return {points.data(), int32_t(points.size()), 32}; }

double distanceTo(const CapsaVector3d& p, const CPathPoint& q) {
  return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
}

// Owns one path handle.
class Path {
 public:
  // Creation may answer null. The destructor then makes no call, since destroying a null handle
  // writes an error line that would disturb a test counting lines.
  explicit Path(void* mesh) : handle_(Wold_CreateCapsaGeodesicPath(mesh)) {}
  ~Path() {
    if (handle_) Wold_DestroyCapsaGeodesicPath(handle_);
  }
  // A copy would hold the same handle and destroy it a second time.
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  void* get() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace

TEST(CapsaGeodesicPath, ANullHandleIsNamedByEachExport) {
  const CPathPoint a = point(0, 0, 1), b = point(0, 0, -1);
  std::vector<CPathPoint> two{a, b};
  const NativeArray points = viewOf(two);
  // All calls are brought to one shape, where false means the failure answer. Exports without a
  // result use the comma operator to yield false after the call, and those returning a pointer
  // yield whether it is non-null.
  const std::map<std::string, std::function<bool()>> calls = {
      {"Wold_CapsaGeodesicPath_SetStartEnd", [&] { return Wold_CapsaGeodesicPath_SetStartEnd(nullptr, &a, &b); }},
      {"Wold_CapsaGeodesicPath_SetPoints", [&] { return Wold_CapsaGeodesicPath_SetPoints(nullptr, &points); }},
      {"Wold_CapsaGeodesicPath_SetExcludeStart", [] { return Wold_CapsaGeodesicPath_SetExcludeStart(nullptr, true), false; }},
      {"Wold_CapsaGeodesicPath_SetExcludeEnd", [] { return Wold_CapsaGeodesicPath_SetExcludeEnd(nullptr, true), false; }},
      {"Wold_CapsaGeodesicPath_SetLoop", [] { return Wold_CapsaGeodesicPath_SetLoop(nullptr, true), false; }},
      {"Wold_CapsaGeodesicPath_SetReduceIter", [] { return Wold_CapsaGeodesicPath_SetReduceIter(nullptr, 5), false; }},
      {"Wold_CapsaGeodesicPath_SetPathFindMethod", [] { return Wold_CapsaGeodesicPath_SetPathFindMethod(nullptr, 1), false; }},
      {"Wold_CapsaGeodesicPath_ComputePath", [] { return Wold_CapsaGeodesicPath_ComputePath(nullptr); }},
      {"Wold_CapsaGeodesicPath_GetPathPoints",
       [] {
         // The failure value is an array with all three fields zero, so a single field that is set
         // makes this case fail.
         const NativeArray out = Wold_CapsaGeodesicPath_GetPathPoints(nullptr);
         return out.data != nullptr || out.count != 0 || out.typeSize != 0;
       }},
      {"Wold_CapsaGeodesicPath_GetInsideCuttingMesh",
       [] { return Wold_CapsaGeodesicPath_GetInsideCuttingMesh(nullptr, true) != nullptr; }},
      {"Wold_CapsaGeodesicPath_GetOutsideCuttingMesh",
       [] { return Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(nullptr, true) != nullptr; }},
      {"Wold_DestroyCapsaGeodesicPath", [] { return Wold_DestroyCapsaGeodesicPath(nullptr), false; }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A new capture in each pass starts empty, so exactly one line must come from this call.
    const LogLines log;
    EXPECT_FALSE(call());
    ASSERT_EQ(log.size(), 1u);
    // Level 4 is the one that error lines carry.
    EXPECT_EQ(log.lines()[0].first, 4);
    EXPECT_EQ(log.only(), name + ": handle is null");
  }
  const LogLines log;
  EXPECT_EQ(Wold_CreateCapsaGeodesicPath(nullptr), nullptr);
  EXPECT_EQ(log.only(), "Wold_CreateCapsaGeodesicPath: Capsa pointer is null");
}

TEST(CapsaGeodesicPath, ForeignAndDestroyedHandlesAreRefused) {
  const Mesh sphere = create(generated::sphere(8, 16));
  // The address of a plain local is non-null but was never handed out as a handle, so it must be
  // refused by lookup.
  int notAHandle = 0;
  LogLines log;
  EXPECT_EQ(Wold_CreateCapsaGeodesicPath(&notAHandle), nullptr);
  EXPECT_EQ(log.size(), 1u);
  void* path = Wold_CreateCapsaGeodesicPath(sphere.get());
  ASSERT_NE(path, nullptr);
  Wold_DestroyCapsaGeodesicPath(path);
  log.clear();
  EXPECT_FALSE(Wold_CapsaGeodesicPath_ComputePath(path));
  Wold_DestroyCapsaGeodesicPath(path);
  // Computing and destroying on the dead handle each add one line, and neither may crash.
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(log.contains("Wold_DestroyCapsaGeodesicPath: handle is unknown or already destroyed"));
}

TEST(CapsaGeodesicPath, ControlPointsAreRefusedWithoutTouchingTheOldOnes) {
  const Mesh sphere = create(generated::sphere(16, 32));
  const Path path(sphere.get());
  // The third point lies opposite a and has the id -1, so it serves both as a refused end and as a
  // stray point that would show in the path if a refused call had stored it.
  const CPathPoint a = point(1, 0, 0, 3), b = point(0, 1, 0, 4), far = point(-1, 0, 0, -1);
  ASSERT_TRUE(Wold_CapsaGeodesicPath_SetStartEnd(path.get(), &a, &b));

  const LogLines log;
  EXPECT_FALSE(Wold_CapsaGeodesicPath_SetStartEnd(path.get(), &a, &far)) << "an end id of -1";
  // A single point is too few for a path, and a null data pointer is refused whatever count it
  // claims.
  std::vector<CPathPoint> one{far};
  NativeArray single = viewOf(one);
  EXPECT_FALSE(Wold_CapsaGeodesicPath_SetPoints(path.get(), &single));
  const NativeArray noData{nullptr, 4, 32};
  EXPECT_FALSE(Wold_CapsaGeodesicPath_SetPoints(path.get(), &noData));
  EXPECT_EQ(log.size(), 0u) << "these refusals are silent";
  std::vector<CPathPoint> three{far, far, far};
  const NativeArray ragged{three.data(), 3, 24};  // 72 bytes: not whole records
  EXPECT_FALSE(Wold_CapsaGeodesicPath_SetPoints(path.get(), &ragged));
  EXPECT_EQ(log.size(), 1u);

  // Asking before ComputePath is allowed and gives an empty list.
  EXPECT_TRUE(takePoints(Wold_CapsaGeodesicPath_GetPathPoints(path.get())).empty()) << "nothing computed yet";
  ASSERT_TRUE(Wold_CapsaGeodesicPath_ComputePath(path.get()));
  const std::vector<CapsaVector3d> points = takePoints(Wold_CapsaGeodesicPath_GetPathPoints(path.get()));
  // The path must still join a and b, the pair accepted first, which shows that none of the
  // refused calls replaced them.
  ASSERT_GE(points.size(), 2u);
  EXPECT_LT(distanceTo(points.front(), a), 0.05);
  EXPECT_LT(distanceTo(points.back(), b), 0.05);
  for (const CapsaVector3d& p : points) EXPECT_GT(p.z, -0.05) << "a quarter of the equator, not through the far side";
}

TEST(CapsaGeodesicPath, ExcludeFlagsDropTheirOwnEndOnly) {
  const Mesh grid = create(generated::grid(6));
  const CPathPoint a = point(0.4, 0.3, 0), b = point(5.6, 4.2, 0);
  const struct {
    bool excludeStart, excludeEnd;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.excludeStart << c.excludeEnd);
    // A new path for each case, so the flags of the previous one cannot carry over.
    const Path path(grid.get());
    ASSERT_TRUE(Wold_CapsaGeodesicPath_SetStartEnd(path.get(), &a, &b));
    Wold_CapsaGeodesicPath_SetExcludeStart(path.get(), c.excludeStart);
    Wold_CapsaGeodesicPath_SetExcludeEnd(path.get(), c.excludeEnd);
    // Out-of-range settings are clamped, so the path is still found.
    Wold_CapsaGeodesicPath_SetReduceIter(path.get(), 1000);
    Wold_CapsaGeodesicPath_SetPathFindMethod(path.get(), -3);
    ASSERT_TRUE(Wold_CapsaGeodesicPath_ComputePath(path.get()));
    const std::vector<CapsaVector3d> points = takePoints(Wold_CapsaGeodesicPath_GetPathPoints(path.get()));
    ASSERT_GE(points.size(), 3u);
    // Comparing two truth values checks both directions: the given end is there when its flag is
    // off and gone when it is on.
    EXPECT_EQ(distanceTo(points.front(), a) < 1e-12, !c.excludeStart);
    EXPECT_EQ(distanceTo(points.back(), b) < 1e-12, !c.excludeEnd);
  }
}

TEST(CapsaGeodesicPath, AClosedPathCutsTheMeshInTwoAndAnOpenOneDoesNot) {
  // Not const, because the wrapper later gives up its handle through release(), which keeps it
  // from destroying the mesh a second time.
  Mesh sphere = create(generated::sphere(16, 32));
  const int sphereFaces = Wold_ValidFaceCount(sphere.get());
  const Path path(sphere.get());
  std::vector<CPathPoint> ring = latitude(0.5, 8);
  NativeArray points = viewOf(ring);
  ASSERT_TRUE(Wold_CapsaGeodesicPath_SetPoints(path.get(), &points));
  // The path is found but still open, and an open line does not separate the surface, so both cuts
  // below answer null with a line of their own.
  ASSERT_TRUE(Wold_CapsaGeodesicPath_ComputePath(path.get()));
  {
    LogLines log;
    EXPECT_EQ(Wold_CapsaGeodesicPath_GetInsideCuttingMesh(path.get(), false), nullptr);
    EXPECT_EQ(log.only(), "Wold_CapsaGeodesicPath_GetInsideCuttingMesh: Failed to get inside cutting mesh");
    log.clear();
    EXPECT_EQ(Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(path.get(), false), nullptr);
    EXPECT_EQ(log.only(), "Wold_CapsaGeodesicPath_GetOutsideCuttingMesh: Failed to get outside cutting mesh");
  }

  // The handle keeps the mesh alive after the host lets go of it.
  Wold_MeshDestroy(sphere.release());
  Wold_CapsaGeodesicPath_SetLoop(path.get(), true);
  // Computed again after switching to a loop, before the cuts are requested.
  ASSERT_TRUE(Wold_CapsaGeodesicPath_ComputePath(path.get()));
  const Mesh inside(Wold_CapsaGeodesicPath_GetInsideCuttingMesh(path.get(), false));
  const Mesh outside(Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(path.get(), false));
  ASSERT_TRUE(inside && outside);
  // Not an equality, because a cut running through a face splits it: the parts may have more faces
  // than the sphere but not fewer.
  EXPECT_GE(Wold_ValidFaceCount(inside.get()) + Wold_ValidFaceCount(outside.get()), sphereFaces);
  // One part is the cap above the ring, the other the rest below it.
  const CapsaBox3d in = Wold_GetBounds(inside.get()), out = Wold_GetBounds(outside.get());
  // Which part counts as inside is not assumed. The one whose lowest point is higher is taken as
  // the cap.
  const CapsaBox3d& cap = in.min.z > out.min.z ? in : out;
  const CapsaBox3d& rest = in.min.z > out.min.z ? out : in;
  // The limits 0.4 and 0.6 leave room around the ring at 0.5, since a shortest path between two
  // ring points bows towards the pole. On an exact sphere, points 45 degrees apart give a middle
  // at z of about 0.53.
  EXPECT_GT(cap.min.z, 0.4);
  EXPECT_NEAR(cap.max.z, 1, 1e-9);
  EXPECT_NEAR(rest.min.z, -1, 1e-9);
  EXPECT_LT(rest.max.z, 0.6);
  // Without filling, each part keeps an open rim along the cut. Passing true, as in the loop
  // below, closes it.
  EXPECT_EQ(Wold_MeshInfo(inside.get()).closed, 0u);
  EXPECT_EQ(Wold_MeshInfo(outside.get()).closed, 0u);
  for (const bool inner : {true, false}) {
    const Mesh filled(inner ? Wold_CapsaGeodesicPath_GetInsideCuttingMesh(path.get(), true)
                            : Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(path.get(), true));
    ASSERT_TRUE(filled);
    EXPECT_EQ(Wold_MeshInfo(filled.get()).closed, 1u) << inner;
  }
}
