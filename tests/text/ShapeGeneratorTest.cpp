/*
 * Checks the primitive shapes of ShapeGenerator: cuboids, spheres and cylinders. Each is tested
 * for its element counts, for being one closed outward-facing surface, and for how odd arguments
 * are handled. Some vertex and face ids are pinned too, so a change in build order shows up here
 * even when the shape is right. Counts too large for the ids must give an empty mesh and a logged
 * error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/text/ShapeGenerator.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Closed, consistent and with every face turned away from the centre.
void expectClosedOutward(const Tessel& mesh, const Vector3d& centre) {
  EXPECT_TRUE(testmesh::consistent(mesh)) << testmesh::checkConsistency(mesh);
  // V - E + F = 2 identifies a single closed surface without handles.
  EXPECT_EQ(testmesh::eulerCharacteristic(mesh), 2);
  for (FaceId f : mesh.GetValidFaces()) {
    Vector3d n, c;
    double area = 0;
    mesh.GetTriangleInfo(f, n, c, area);
    // The face normal must point away from the centre, which works because these shapes are convex
    // and centre lies inside. The strict comparison also rejects a face with a zero normal. ASSERT
    // leaves only this helper, so the calling test carries on.
    ASSERT_GT(dot(n, c - centre), 0) << f.id;
  }
}

}  // namespace

TEST(ShapeGenerator, CuboidLayoutVolumeAndSubdivision) {
  const auto box = ShapeGenerator::CreateCuboid({0, 0, 0}, {1, 2, 3}, 0);
  EXPECT_EQ(box->ValidVertexCount(), 8u);
  EXPECT_EQ(box->ValidFaceCount(), 12u);
  EXPECT_EQ(box->GetVertex(VertId(6)), Vector3d(1, 2, 3));
  EXPECT_EQ(box->GetFaceVerts(FaceId(3)), (Index<VertId, 3>{VertId(4), VertId(6), VertId(7)}));
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*box), 6, 1e-12);
  expectClosedOutward(*box, {0.5, 1, 1.5});

  // The overload without a corner starts at the origin, so both calls must agree vertex for
  // vertex.
  const auto a = ShapeGenerator::CreateCuboid({1, 1, 1}, 2), b = ShapeGenerator::CreateCuboid({0, 0, 0}, {1, 1, 1}, 2);
  EXPECT_EQ(a->VertRecords().vec_, b->VertRecords().vec_);
  // Each level splits a triangle into four: 12 * 4 * 4 = 192.
  EXPECT_EQ(a->ValidFaceCount(), 12u * 16);
  expectClosedOutward(*a, {0.5, 0.5, 0.5});
}

TEST(ShapeGenerator, UVSphereLayoutAndItsClamps) {
  const auto octahedron = ShapeGenerator::CreateUVSphere(2, 4, 1);
  // Two poles plus stacks - 1 rings: 2 + 1 * 4 = 6 vertices. The top pole comes first and the
  // bottom pole last.
  EXPECT_EQ(octahedron->ValidVertexCount(), 6u);
  EXPECT_EQ(octahedron->ValidFaceCount(), 8u);
  EXPECT_EQ(octahedron->GetVertex(VertId(0)), Vector3d(0, 0, 1));
  EXPECT_EQ(octahedron->GetVertex(VertId(5)), Vector3d(0, 0, -1));
  expectClosedOutward(*octahedron, {});

  const auto sphere = ShapeGenerator::CreateUVSphere({1, 2, 3}, 8, 12, 2);
  EXPECT_EQ(sphere->ValidVertexCount(), 2u + 7 * 12);
  for (VertId v : sphere->GetValidVerts()) EXPECT_NEAR(distance(sphere->GetVertex(v), {1, 2, 3}), 2, 1e-12);
  expectClosedOutward(*sphere, {1, 2, 3});

  const auto clamped = ShapeGenerator::CreateUVSphere(1, 2, 1);  // counts as 2 stacks, 3 slices
  // 2 + 1 * 3 = 5 vertices after clamping.
  EXPECT_EQ(clamped->ValidVertexCount(), 5u);
  expectClosedOutward(*clamped, {});
}

TEST(ShapeGenerator, IcoSphereLevels) {
  const auto base = ShapeGenerator::CreateIcoSphere(1, 0);
  EXPECT_EQ(base->ValidVertexCount(), 12u);
  EXPECT_EQ(base->ValidFaceCount(), 20u);
  const auto one = ShapeGenerator::CreateIcoSphere(1, 1);
  // Level L has 10 * 4^L + 2 vertices and 20 * 4^L faces, so level 1 gives 42 and 80.
  EXPECT_EQ(one->ValidVertexCount(), 42u);
  EXPECT_EQ(one->ValidFaceCount(), 80u);
  const auto moved = ShapeGenerator::CreateIcoSphere({5, 0, 0}, 2, 2);
  EXPECT_EQ(moved->ValidFaceCount(), 320u);
  for (VertId v : moved->GetValidVerts()) EXPECT_NEAR(distance(moved->GetVertex(v), {5, 0, 0}), 2, 1e-12);
  expectClosedOutward(*moved, {5, 0, 0});
}

TEST(ShapeGenerator, CylinderCountsCapsAndAxes) {
  const auto smallest = ShapeGenerator::CreateCylinder(1, 2, 2, 0, false);  // 3 segments, 1 division
  // Two rings of 3 plus two cap centres make 8 vertices. The side has 3 * 2 faces and the caps 3
  // each, 12 in all.
  EXPECT_EQ(smallest->ValidVertexCount(), 8u);
  EXPECT_EQ(smallest->ValidFaceCount(), 12u);
  expectClosedOutward(*smallest, {0, 1, 0});

  const auto plain = ShapeGenerator::CreateCylinder({0, 0, 0}, 1, 2, 16, 2, false);
  const auto refined = ShapeGenerator::CreateCylinder({0, 0, 0}, 1, 2, 16, 2, true);
  EXPECT_GT(refined->ValidFaceCount(), plain->ValidFaceCount());
  EXPECT_EQ(refined->ValidFaceCount(), refined->RawFaceCount());  // compacted
  expectClosedOutward(*refined, {0, 1, 0});
  // Refinement adds faces without moving the surface, so the volume must stay the same.
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(*refined), MeshUtils::ComputeMeshVolume(*plain), 1e-9);

  // Turned onto +z about the base centre: the top centre goes to base + (0, 0, h).
  const Vector3d base(1, 1, 1);
  const auto turned = ShapeGenerator::CreateCylinder(base, {0, 0, 5}, 1, 2, 12, 1, false);
  // Two rings of 12 fill ids 0 to 23, so the top centre is 24.
  const VertId top(12 * 2);
  // The axis gives only a direction: its length 5 is ignored and the height stays 2.
  EXPECT_LT(distance(turned->GetVertex(top), base + Vector3d(0, 0, 2)), 1e-12);
  expectClosedOutward(*turned, base + Vector3d(0, 0, 1));
  // An axis without a usable direction, zero or NaN, falls back to the upright cylinder along y.
  const auto zero = ShapeGenerator::CreateCylinder(base, {0, 0, 0}, 1, 2, 12, 1, false);
  EXPECT_EQ(zero->VertRecords().vec_, ShapeGenerator::CreateCylinder(base, 1, 2, 12, 1, false)->VertRecords().vec_);
  const auto nanAxis = ShapeGenerator::CreateCylinder(base, {std::nan(""), 0, 0}, 1, 2, 12, 1, false);
  EXPECT_EQ(nanAxis->VertRecords().vec_, zero->VertRecords().vec_);
}

TEST(ShapeGenerator, CountsBeyondTheIdRangeGiveAnEmptyMeshAndAnError) {
  // Set up before the shapes are built, so that it receives their messages.
  testlog::LogCapture log;
  // Built in full, each of these would need billions of faces. Level 20 alone means 20 * 4^20,
  // about 2.2e13.
  const std::shared_ptr<Tessel> shapes[] = {ShapeGenerator::CreateIcoSphere(1, 20),
                                            ShapeGenerator::CreateUVSphere(100000, 100000, 1),
                                            ShapeGenerator::CreateCylinder(1, 1, INT_MAX, 1, false),
                                            ShapeGenerator::CreateCylinder(1, 1, 1000, INT_MAX, true)};
  for (const auto& shape : shapes) {
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->ValidFaceCount(), 0u);
    EXPECT_EQ(shape->ValidVertexCount(), 0u);
  }
  // One message per refused shape, four in total.
  EXPECT_EQ(log.lines().size(), 4u);
  for (const auto& [level, text] : log.lines()) EXPECT_EQ(level, 4) << text;
  // Ordinary counts are untouched by the guard.
  EXPECT_EQ(ShapeGenerator::CreateIcoSphere(1, 3)->ValidFaceCount(), 20u * 64);
}
