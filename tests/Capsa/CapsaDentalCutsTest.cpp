/*
 * Covers two cutting exports on generated spheres: a cut with a plane, and the joining of two
 * models along a curve into one based model. The plane cut answers a bare handle or null, the
 * joining a code together with a handle that is null on failure. Each refusal is tied to its own
 * log text, so a host can tell which argument was at fault.
 */
#include <atomic>
#include <cmath>
#include <numbers>

#include "FlatHost.h"

using namespace flathost;

namespace {

// Points on a sphere around the origin at height z, where the circle's radius is sqrt(radius² -
// z²): for 1.0 and 0.1 that is about 0.995. With n = 24 they lie 15 degrees apart and end at 345,
// so the first point is not repeated. The height must not exceed the radius, or the root is NaN.
std::vector<CapsaVector3d> latitude(double radius, double z, int n) {
  std::vector<CapsaVector3d> out;
  const double r = std::sqrt(radius * radius - z * z);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    out.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  return out;
}

// Atomic, so that the count would stay right even if the callback were called from several
// threads.
std::atomic<int> progressCalls{0};
void countProgress(float) { ++progressCalls; }

}  // namespace

// The plane is a normal and a distance, and the part kept lies where z is at least 0.1. The cut is
// left open, hence closed is 0.
TEST(CapsaDentalCuts, PlaneCutAnswersANewHandleOnThePositiveSide) {
  const Mesh sphere = create(generated::sphere(16, 32));
  const int faces = Wold_ValidFaceCount(sphere.get());
  const CapsaPlane3d upper{{0, 0, 1}, 0.1};
  const LogLines log;
  const Mesh part(Wold_MeshCutWithPlane(sphere.get(), &upper, 0.02));
  ASSERT_TRUE(part);
  EXPECT_NE(part.get(), sphere.get());
  EXPECT_NEAR(Wold_GetBounds(part.get()).min.z, 0.1, 1e-12);
  EXPECT_EQ(Wold_MeshInfo(part.get()).closed, 0u);
  EXPECT_EQ(Wold_ValidFaceCount(sphere.get()), faces) << "the input is only read";
  EXPECT_EQ(log.size(), 0u);

  // Nothing of the sphere lies beyond z = 5, so there is no part to return and the answer is null,
  // not an empty mesh.
  const CapsaPlane3d beyond{{0, 0, 1}, 5};
  EXPECT_EQ(Wold_MeshCutWithPlane(sphere.get(), &beyond, 0.02), nullptr);
}

TEST(CapsaDentalCuts, PlaneCutRefusesMissingInput) {
  const Mesh sphere = create(generated::sphere(8, 16));
  const CapsaPlane3d plane{{0, 0, 1}, 0};
  LogLines log;
  EXPECT_EQ(Wold_MeshCutWithPlane(nullptr, &plane, 0), nullptr);
  EXPECT_TRUE(log.contains("Wold_MeshCutWithPlane: handle is null"));
  log.clear();
  EXPECT_EQ(Wold_MeshCutWithPlane(sphere.get(), nullptr, 0), nullptr);
  EXPECT_EQ(log.only(), "Wold_MeshCutWithPlane: plane is null.");
}

// Two spheres stand in for the models: the upper part of the inner one on
// the lower part of the outer one, stitched into one closed surface.
TEST(CapsaDentalCuts, BasedModelIsOneClosedSurfaceWhateverTheDirectionsLength) {
  const Mesh target = create(generated::sphere(24, 48, 1.0));
  const Mesh study = create(generated::sphere(24, 48, 1.2));
  std::vector<CapsaVector3d> curve = latitude(1.0, 0.1, 24);
  const NativeArray points{curve.data(), int32_t(curve.size()), 24};
  int faces[3] = {0, 0, 0};
  int slot = 0;
  // Only the direction counts, not its length. Squaring 1e300 overflows a double, so a length
  // taken as the plain root of the summed squares would be infinite. The equal face counts after
  // the loop check that all three runs built the same result.
  for (const double length : {1.0, 3.0, 1e300}) {
    SCOPED_TRACE(length);
    const double up[3] = {0, 0, length};
    // Any value may stand behind this argument. The failure cases pass null in its place.
    const int unused = 7;
    progressCalls = 0;
    const CapsaWithResult r = Wold_CreateBasedDentalModel(target.get(), &points, &unused, study.get(), up, &countProgress);
    // Held before the assertions, so a failed one does not leak the handle.
    const Mesh based(r.mesh);
    ASSERT_TRUE(based);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Wold_MeshInfo(based.get()).closed, 1u);
    const CapsaBox3d box = Wold_GetBounds(based.get());
    EXPECT_NEAR(box.max.z, 1.0, 1e-9) << "the inner sphere's top";
    EXPECT_NEAR(box.min.z, -1.2, 1e-9) << "the outer sphere's bottom";
    EXPECT_EQ(progressCalls, 0);
    faces[slot++] = Wold_ValidFaceCount(based.get());
  }
  EXPECT_EQ(faces[0], faces[1]);
  EXPECT_EQ(faces[0], faces[2]);
}

// Code 1 stands for a missing target or an unusable direction, code 2 for a study model that is
// missing or cannot be cut. A null direction and a zero one share the code and differ only in the
// log line.
TEST(CapsaDentalCuts, BasedModelFailuresCarryTheirCodes) {
  const Mesh target = create(generated::sphere(8, 16));
  const Mesh study = create(generated::sphere(8, 16, 1.2));
  std::vector<CapsaVector3d> curve = latitude(1.0, 0.1, 8);
  const NativeArray points{curve.data(), int32_t(curve.size()), 24};
  // The same buffer with a count of 1: a valid record, but one point makes no curve.
  const NativeArray onePoint{curve.data(), 1, 24};
  const double up[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
  const struct {
    const char* what;
    void* target;
    const NativeArray* curve;
    void* study;
    const double* direction;
    int code;
    const char* line;
  } cases[] = {
      {"one curve point", target.get(), &onePoint, study.get(), up, 2, "Cut study mesh failed"},
      {"no target", nullptr, &points, study.get(), up, 1, "Wold_CreateBasedDentalModel: handle is null."},
      {"no study", target.get(), &points, nullptr, up, 2, "Wold_CreateBasedDentalModel: handle is null."},
      {"no direction", target.get(), &points, study.get(), nullptr, 1, "Wold_CreateBasedDentalModel: direction is null."},
      {"a zero direction", target.get(), &points, study.get(), zero, 1, "has no usable length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew for each case, so a line from an earlier case cannot satisfy this one.
    const LogLines log;
    const CapsaWithResult r = Wold_CreateBasedDentalModel(c.target, c.curve, nullptr, c.study, c.direction, nullptr);
    EXPECT_EQ(r.mesh, nullptr);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(log.contains(c.line));
  }
}
