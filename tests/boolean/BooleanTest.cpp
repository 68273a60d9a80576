/*
 * Runs the mesh boolean on small generated solids and compares the results with volumes worked out
 * by hand or with identities between the operations. Inputs are placed by box and moved, results
 * go through volume and expectClosedSolid, and the optional outputs (mapper, cut meshes, contours,
 * loops) are checked against the meshes they index. The recurring offset (0.5, 0.3, 0.2) differs
 * on each axis, so two unit cubes cross without sharing a plane, while other tests share planes on
 * purpose. The final test skips the cutting and hands loops made by hand to the assembly step, to
 * reach its failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/boolean/Boolean.h"
#include "Tessel/boolean/BooleanAssembly.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Scales the unit cube from its corner at the origin and then moves it, since the right-hand
// factor acts first. In the other order lo would be scaled as well. Sizes must be positive to keep
// the faces pointing outward.
Tessel box(const Vector3d& lo, const Vector3d& size) {
  Tessel c = testmesh::cube();
  c.TransformVertex(Affine3d::translation(lo) * Affine3d::linear(Matrix3d(Vector3d(size.x, 0, 0), Vector3d(0, size.y, 0), Vector3d(0, 0, size.z))));
  return c;
}

// Works on its own copy, so the mesh passed in by a caller stays where it was.
Tessel moved(Tessel m, const Vector3d& by) {
  m.TransformVertex(Affine3d::translation(by));
  return m;
}

double volume(const Tessel& m) { return MeshUtils::ComputeMeshVolume(m); }

// Reports a broken mesh and lets the test go on, with the text from checkConsistency as the
// reason. Callers skip it for open parts and for results expected to have no volume.
void expectClosedSolid(Tessel& m) {
  EXPECT_TRUE(testmesh::consistent(m)) << testmesh::checkConsistency(m);
  EXPECT_TRUE(m.IsClosed());
}

// The cut failures are compared word for word with these two texts, so a change of wording in the
// boolean has to be made here too.
const char* kCutTextA = "mesh A has self-intersection or coplanar plane with B";
const char* kCutTextB = "mesh B has self-intersection or coplanar plane with A";

// An expected volume. The value -1 marks an operation that returns an open part, which has no
// volume to check.
struct VolumeCase {
  BooleanOperation op;
  double volume;
};

}  // namespace

TEST(Boolean, OffsetUnitCubesGiveClosedSolidsOfTheExactVolumes) {
  const Tessel a = testmesh::cube();
  const Vector3d offset(0.5, 0.3, 0.2);
  const Tessel b = moved(testmesh::cube(), offset);
  const Affine3d shift = Affine3d::translation(offset);
  // The overlap measures 0.5 * 0.7 * 0.8 = 0.28. The union is 2 - 0.28 = 1.72 and either
  // difference is 1 - 0.28 = 0.72.
  const std::vector<VolumeCase> cases{{BooleanOperation::Union, 1.72},
                                      {BooleanOperation::Intersection, 0.28},
                                      {BooleanOperation::AMinusB, 0.72},
                                      {BooleanOperation::BMinusA, 0.72},
                                      {BooleanOperation::PartOfAInsideB, -1},
                                      {BooleanOperation::PartOfBOutsideA, -1}};
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(int(c.op));
    BooleanResult r = boolean(a, b, c.op);
    ASSERT_TRUE(r.valid()) << r.error;
    // B given in its own space with a transform: the same solid in A's space.
    BooleanResult rx = boolean(a, testmesh::cube(), c.op, &shift);
    ASSERT_TRUE(rx.valid()) << rx.error;
    // This also runs for the open parts, where the number is no solid's volume but still has to
    // agree between the two ways of placing B.
    EXPECT_NEAR(volume(rx.mesh), volume(r.mesh), 1e-12);
    if (c.volume < 0) continue;  // open parts
    expectClosedSolid(r.mesh);
    // Cut points sit on the exact grid, a step (7e-10) off the planes.
    EXPECT_NEAR(volume(r.mesh), c.volume, 1e-8 * c.volume);
  }
  // The two halves of the union are the open parts outside the other mesh.
  BooleanResult outsideA = boolean(a, b, BooleanOperation::PartOfAOutsideB);
  BooleanResult outsideB = boolean(a, b, BooleanOperation::PartOfBOutsideA);
  BooleanResult both = boolean(a, b, BooleanOperation::Union);
  // Joining the two open parts adds and removes no faces, so their counts sum to that of the
  // union.
  EXPECT_EQ(outsideA.mesh.ValidFaceCount() + outsideB.mesh.ValidFaceCount(), both.mesh.ValidFaceCount());
  EXPECT_TRUE(a.IsCompact());
  EXPECT_EQ(a.ValidFaceCount(), 12u);  // inputs untouched
}

TEST(Boolean, DisjointAndNestedMeshesKeepOrDropWholeComponents) {
  const Tessel a = testmesh::cube();
  const Tessel far = moved(testmesh::cube(), {3, 0, 0});
  const Tessel inner = box({0.25, 0.25, 0.25}, {0.5, 0.5, 0.5});
  // Holds a pointer to far or inner, so both must outlive the list. The address also tells the
  // trace message which mesh is in use.
  struct Case {
    const Tessel* b;
    BooleanOperation op;
    double volume;
  };
  // The far cube starts at x = 3, clear of A, so whole components are kept or dropped: 1 + 1 = 2
  // for the union. The inner cube has 0.5 cubed = 0.125, and taking it out of A leaves a closed
  // cavity and 0.875.
  const std::vector<Case> cases{
      {&far, BooleanOperation::Union, 2},        {&far, BooleanOperation::Intersection, 0},
      {&far, BooleanOperation::AMinusB, 1},      {&far, BooleanOperation::BMinusA, 1},
      {&inner, BooleanOperation::Union, 1},      {&inner, BooleanOperation::Intersection, 0.125},
      {&inner, BooleanOperation::AMinusB, 0.875}, {&inner, BooleanOperation::BMinusA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.op) << (c.b == &far ? " far" : " inner"));
    BooleanResult r = boolean(a, *c.b, c.op);
    ASSERT_TRUE(r.valid()) << r.error;
    EXPECT_NEAR(volume(r.mesh), c.volume, 1e-12);
    if (c.volume > 0) expectClosedSolid(r.mesh);
  }
  BooleanParameters keep;
  // Without the flag this intersection has volume 0, as in the cases above. With it both untouched
  // cubes stay, which gives 2.
  keep.keepUncutComponents = true;
  const BooleanResult kept = boolean(a, far, BooleanOperation::Intersection, keep);
  EXPECT_NEAR(volume(kept.mesh), 2, 1e-12);
}

TEST(Boolean, ContourInsideOneFaceIsRepairedBySubdividing) {
  // The small box pierces one triangle of the big box's top around its
  // centre without meeting any of its edges: dividing the triangle at its
  // centre gives edges that cross the box.
  const Tessel big = box({0, 0, 0}, {10, 10, 10});
  // Spans x from 6.1 to 7.1 and y from 2.8 to 3.8, around (6.67, 3.33), the centre of the top
  // triangle with corners (0, 0), (10, 0) and (10, 10). Half of its height stands out above z =
  // 10.
  const Tessel bump = box({6.1, 2.8, 9.5}, {1, 1, 1});
  BooleanResultMapper mapper;
  BooleanResult r = boolean(big, bump, BooleanOperation::Union, nullptr, &mapper);
  ASSERT_TRUE(r.valid()) << r.error;
  expectClosedSolid(r.mesh);
  // The half that stands out adds 0.5 to the volume of 1000. The difference below loses the other
  // half and comes to 999.5.
  EXPECT_NEAR(volume(r.mesh), 1000.5, 1e-9 * 1000.5);
  // The subdivided faces still map to the input face they came from.
  for (const FaceId f : mapper.maps[0].cutToInputFaces) EXPECT_TRUE(f.id >= 0 && f.id < 12);
  BooleanResult d = boolean(big, bump, BooleanOperation::AMinusB);
  ASSERT_TRUE(d.valid()) << d.error;
  expectClosedSolid(d.mesh);
  EXPECT_NEAR(volume(d.mesh), 999.5, 1e-9 * 999.5);
}

TEST(Boolean, CoplanarFacesGiveTheRightVolumeOrTheCutFailure) {
  const Tessel a = testmesh::cube();
  // Moved along x alone, so the faces at y = 0 and 1 and at z = 0 and 1 lie in the same planes as
  // A's.
  const Tessel b = moved(testmesh::cube(), {0.5, 0, 0});
  const std::vector<VolumeCase> cases{{BooleanOperation::Union, 1.5},
                                      {BooleanOperation::Intersection, 0.5},
                                      {BooleanOperation::AMinusB, 0.5},
                                      {BooleanOperation::BMinusA, 0.5}};
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(int(c.op));
    BooleanResult r = boolean(a, b, c.op);
    if (!r.valid()) {
      // The contour failure is matched by its beginning because the rest names side A, side B or
      // both.
      EXPECT_TRUE(r.error == kCutTextA || r.error == kCutTextB || r.error.starts_with("Seperate contour failed"))
          << r.error;
      // A failed operation must not hand out a partial mesh.
      EXPECT_TRUE(r.mesh.Empty());
      continue;
    }
    expectClosedSolid(r.mesh);
    EXPECT_NEAR(volume(r.mesh), c.volume, 1e-8);
  }
}

// Cubes offset by half their side share planes, edges and corner positions,
// so crossings land on corners and on one another. Offset along one axis
// every operation succeeds; along two one may still fail, but what comes out
// is closed with the exact volume.
TEST(Boolean, CubesThatSharePositionsGiveClosedSolidsOfTheExactVolumes) {
  const Tessel a = testmesh::cube();
  for (const Vector3d& shift : {Vector3d(0.5, 0, 0), Vector3d(0.5, 0.5, 0)}) {
    const Tessel b = moved(testmesh::cube(), shift);
    // For the shift (0.5, 0.5, 0) this is 0.5 * 0.5 * 1 = 0.25, so the union is expected at 1.75
    // and each difference at 0.75.
    const double common = (1 - shift.x) * (1 - shift.y) * (1 - shift.z);
    const std::vector<VolumeCase> cases{{BooleanOperation::Union, 2 - common},
                                        {BooleanOperation::Intersection, common},
                                        {BooleanOperation::AMinusB, 1 - common},
                                        {BooleanOperation::BMinusA, 1 - common}};
    for (const VolumeCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift.x << " " << shift.y << " op " << int(c.op));
      BooleanResult r = boolean(a, b, c.op);
      // Only the shift along two axes may fail here. With y = 0 an invalid result falls through to
      // the assertion below.
      if (shift.y != 0 && !r.valid()) {
        EXPECT_TRUE(r.mesh.Empty());
        continue;
      }
      ASSERT_TRUE(r.valid()) << r.error;
      expectClosedSolid(r.mesh);
      EXPECT_NEAR(volume(r.mesh), c.volume, 1e-8);
    }
  }
}

TEST(Boolean, CancelsAtTheFirstReport) {
  std::vector<float> seen;
  const BooleanResult r = boolean(testmesh::cube(), moved(testmesh::cube(), {0.5, 0.3, 0.2}),
                                  BooleanOperation::Union, nullptr, nullptr, [&](float f) {
                                    seen.push_back(f);
                                    return false;
                                  });
  EXPECT_EQ(r.error, "Operation was canceled");
  EXPECT_TRUE(r.mesh.Empty());
  // After a refusal the callable must not be asked again, so exactly one value was recorded.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NEAR(seen[0], 0.8 / 3, 1e-6);

  // Later reports cancel too, and an accepting callable sees a rising run up to 1.
  std::vector<float> all;
  const BooleanResult ok = boolean(testmesh::cube(), moved(testmesh::cube(), {0.5, 0.3, 0.2}),
                                   BooleanOperation::Union, nullptr, nullptr, [&](float f) {
                                     all.push_back(f);
                                     return true;
                                   });
  ASSERT_TRUE(ok.valid());
  ASSERT_FALSE(all.empty());
  // Equal neighbours pass this check: progress may stand still but must not fall.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_FLOAT_EQ(all.back(), 1.0f);
  // Accepts the first stop reports and refuses the next one. With five reports in a full run, stop
  // goes from 1 to 4, and 4 refuses the last. The upper bound ensures that a report is left to
  // refuse, given that each run reports equally often. Refusing the very first is covered above.
  for (size_t stop = 1; stop < all.size(); ++stop) {
    size_t calls = 0;
    const BooleanResult r2 = boolean(testmesh::cube(), moved(testmesh::cube(), {0.5, 0.3, 0.2}),
                                     BooleanOperation::Union, nullptr, nullptr,
                                     [&](float) { return ++calls <= stop; });
    EXPECT_EQ(r2.error, "Operation was canceled") << stop;
  }
}

TEST(Boolean, MapperAnswersForEveryResultFace) {
  const Tessel a = testmesh::cube();
  const Tessel b = moved(testmesh::cube(), {0.5, 0.3, 0.2});
  for (const BooleanOperation op : {BooleanOperation::Union, BooleanOperation::Intersection,
                                    BooleanOperation::AMinusB, BooleanOperation::BMinusA}) {
    SCOPED_TRACE(int(op));
    BooleanResultMapper mapper;
    BooleanResult r = boolean(a, b, op, nullptr, &mapper);
    ASSERT_TRUE(r.valid()) << r.error;
    // Every result face comes from exactly one cut face, lying in its input face.
    std::vector<int> hits(r.mesh.RawFaceCount(), 0);
    // Side 0 is A and side 1 is B, in the order of mapper.maps.
    for (int side = 0; side < 2; ++side) {
      const auto& s = mapper.maps[size_t(side)];
      const Tessel& input = side == 0 ? a : b;
      // The two lists run in parallel: entry i of each describes the same cut face.
      ASSERT_EQ(s.cutToInputFaces.size(), s.cutToResultFaces.size());
      for (size_t i = 0; i < s.cutToResultFaces.size(); ++i) {
        const FaceId f = s.cutToResultFaces[i];
        // A negative id marks a cut face that did not make it into the result.
        if (f.id < 0) continue;
        ++hits[size_t(f.id)];
        const FaceId origin = s.cutToInputFaces[i];
        ASSERT_TRUE(input.Valid(origin));
        // The limit is on the squared distance, so 1e-14 allows the face centre to lie 1e-7 off
        // its input triangle.
        EXPECT_LT(input.TrianglePointSquaredDistance(origin, r.mesh.GetFaceCenter(f)), 1e-14);
      }
    }
    // A count of 0 would be a result face without an origin, and 2 a face claimed by two cut
    // faces.
    for (const FaceId f : r.mesh.FaceIndexIter()) EXPECT_EQ(hits[size_t(f.id)], 1) << f.id;

    // map of all of A's faces: the result faces of A's piece.
    const FaceBitSet fromA = mapper.map(a.GetValidFaces(), BooleanResultMapper::MapObject::InputA);
    const FaceBitSet fromB = mapper.map(b.GetValidFaces(), BooleanResultMapper::MapObject::InputB);
    // The images of all input faces cover the result, and with the disjointness check below no
    // face is counted for both sides.
    EXPECT_EQ(fromA.count() + fromB.count(), r.mesh.ValidFaceCount());
    EXPECT_FALSE(fromA.intersects(fromB));
    // Every input face of the cubes is cut or kept whole, and some are new.
    EXPECT_GT(mapper.newFaces().count(), 0u);
    // The answer is in A's own face ids, whereas map answers in those of the result.
    const FaceBitSet kept = mapper.filteredOldFaceBitSet(a.GetValidFaces(), BooleanResultMapper::MapObject::InputA);
    EXPECT_GT(kept.count(), 0u);
    EXPECT_TRUE(kept.is_subset_of(a.GetValidFaces()));
  }
}

TEST(Boolean, MapperImagesOfHalfEdgesAndVerticesKeepTheirEnds) {
  const Tessel a = testmesh::cube();
  const Tessel b = moved(testmesh::cube(), {0.5, 0.3, 0.2});
  for (const BooleanOperation op : {BooleanOperation::Union, BooleanOperation::AMinusB, BooleanOperation::BMinusA}) {
    SCOPED_TRACE(int(op));
    BooleanCutOutput cutA, cutB;
    // Asking for the cut meshes of both sides ends the run before assembly, so the result is valid
    // but empty. They supply the half-edge positions that the images are compared with.
    BooleanParameters stop;
    stop.cutOutputA = &cutA;
    stop.cutOutputB = &cutB;
    const BooleanResult early = boolean(a, b, op, stop);
    EXPECT_TRUE(early.valid());
    EXPECT_TRUE(early.mesh.Empty());
    BooleanResultMapper mapper;
    // A second, complete run fills the mapper. The comparison relies on both runs numbering the
    // cut meshes alike.
    BooleanResult r = boolean(a, b, op, nullptr, &mapper);
    ASSERT_TRUE(r.valid());
    for (int side = 0; side < 2; ++side) {
      const Tessel& cut = side == 0 ? cutA.mesh : cutB.mesh;
      // The cast needs InputA to be 0 and InputB to be 1.
      const auto obj = BooleanResultMapper::MapObject(side);
      int checked = 0;
      for (const EdgeId e : cut.EdgeIndicesIter()) {
        // Both directions of the edge are mapped one at a time, so each image can be tied to a
        // single source.
        for (int k = 0; k < 2; ++k) {
          const HEdgeId h = hedgeOf(e, k);
          HEdgeBitSet one(cut.RawHEdgeCount());
          one.set(h);
          const HEdgeBitSet image = mapper.map(one, obj);
          // An empty image means the half-edge belongs to a piece that was dropped.
          if (image.none()) continue;
          ASSERT_EQ(image.count(), 1u);
          const HEdgeId t = image.findFirst();
          // Origin and destination are compared separately, so an image running the opposite way
          // fails. That matters for the differences, where the surface taken from the subtracted
          // mesh must face the other way in the result.
          EXPECT_LT((r.mesh.HEOrgPos(t) - cut.HEOrgPos(h)).length(), 1e-12);
          EXPECT_LT((r.mesh.HEDestPos(t) - cut.HEDestPos(h)).length(), 1e-12);
          ++checked;
        }
      }
      // Guards against a pass in which every image was empty and nothing was compared.
      EXPECT_GT(checked, 0);
      VertBitSet verts(cut.RawVertexCount(), true);
      EXPECT_GT(mapper.map(verts, obj).count(), 0u);
    }
  }
}

TEST(Boolean, IdentityMapperAnswersWithItsInput) {
  BooleanResultMapper mapper;
  // Only B's map is marked, so B's sets come back unchanged. A's map stays empty and answers with
  // no faces.
  mapper.maps[1].identity = true;
  FaceBitSet faces(10);
  faces.set(FaceId(3));
  HEdgeBitSet hs(8);
  hs.set(HEdgeId(5));
  EXPECT_EQ(mapper.map(faces, BooleanResultMapper::MapObject::InputB), faces);
  EXPECT_EQ(mapper.map(hs, BooleanResultMapper::MapObject::InputB), hs);
  EXPECT_EQ(mapper.filteredOldFaceBitSet(faces, BooleanResultMapper::MapObject::InputB), faces);
  EXPECT_TRUE(mapper.map(faces, BooleanResultMapper::MapObject::InputA).none());
}

TEST(Boolean, EarlyOutputsAndUnknownOperations) {
  const Tessel a = testmesh::cube();
  const Tessel b = moved(testmesh::cube(), {0.5, 0.3, 0.2});
  BooleanCutOutput pre, cut;
  BooleanParameters params;
  // Requesting outputs for A alone is enough to stop before assembly. The cube is captured once
  // with its 12 triangles and once after cutting, when it has more.
  params.preCutOutputA = &pre;
  params.cutOutputA = &cut;
  const BooleanResult r = boolean(a, b, BooleanOperation::Union, params);
  EXPECT_TRUE(r.valid());
  EXPECT_TRUE(r.mesh.Empty());
  EXPECT_EQ(pre.mesh.ValidFaceCount(), 12u);
  EXPECT_GT(cut.mesh.ValidFaceCount(), 12u);
  // Cutting must not split or merge contours, so both captures hold the same number.
  EXPECT_EQ(pre.contours.size(), cut.contours.size());
  EXPECT_FALSE(pre.contours.empty());

  // Values outside the known operations must give an error and an empty mesh.
  for (const int op : {-1, 8, 1000}) {
    const BooleanResult bad = boolean(a, b, BooleanOperation(op));
    EXPECT_FALSE(bad.valid()) << op;
    EXPECT_TRUE(bad.mesh.Empty());
  }
}

TEST(Boolean, RvalueFormWorksWithoutUncutCopies) {
  // Both cubes are temporaries here, and the default parameters request no extra outputs.
  BooleanResult r = boolean(testmesh::cube(), moved(testmesh::cube(), {0.5, 0.3, 0.2}), BooleanOperation::AMinusB,
                            BooleanParameters{});
  ASSERT_TRUE(r.valid()) << r.error;
  expectClosedSolid(r.mesh);
  EXPECT_NEAR(volume(r.mesh), 0.72, 1e-8);
}

TEST(Boolean, CutLoopsOutputLiesOnTheResult) {
  const Tessel a = testmesh::cube();
  const Tessel b = moved(testmesh::cube(), {0.5, 0.3, 0.2});
  for (const BooleanOperation op : {BooleanOperation::Union, BooleanOperation::Intersection}) {
    std::vector<std::vector<HEdgeId>> loops;
    BooleanParameters params;
    params.cutLoopsOutput = &loops;
    BooleanResult r = boolean(a, b, op, params);
    ASSERT_TRUE(r.valid());
    // The surfaces of the two offset cubes cross along one closed curve.
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_FALSE(loops[0].empty());
    for (size_t k = 0; k < loops[0].size(); ++k) {
      // The modulo pairs the last half-edge with the first, so the loop is also checked for
      // closing.
      const HEdgeId h = loops[0][k], next = loops[0][(k + 1) % loops[0].size()];
      ASSERT_TRUE(r.mesh.Valid(h));
      EXPECT_EQ(r.mesh.HEDest(h), r.mesh.HEOrg(next));
    }
  }
}

TEST(MeshUtilsBoolean, ShortcutsRunTheirOperationAndRefuseNullMeshes) {
  auto a = std::make_shared<Tessel>(testmesh::cube());
  auto b = std::make_shared<Tessel>(moved(testmesh::cube(), {0.5, 0.3, 0.2}));
  std::shared_ptr<Tessel> out;
  ASSERT_TRUE(MeshUtils::BooleanUnion(a, b, out, nullptr, {}));
  EXPECT_NEAR(volume(*out), 1.72, 1e-8);
  // This shortcut takes the meshes by reference, while the union and difference take shared
  // pointers and can therefore be given null.
  ASSERT_TRUE(MeshUtils::BooleanIntersection(*a, *b, out, nullptr, {}));
  EXPECT_NEAR(volume(*out), 0.28, 1e-8);
  std::vector<std::vector<HEdgeId>> loops;
  ASSERT_TRUE(MeshUtils::BooleanDifference(a, b, out, &loops, {}));
  EXPECT_NEAR(volume(*out), 0.72, 1e-8);
  EXPECT_EQ(loops.size(), 1u);

  // Remembers the last good result. The refused and the canceled calls must leave out pointing at
  // that same mesh.
  const std::shared_ptr<Tessel> before = out;
  EXPECT_FALSE(MeshUtils::BooleanUnion(nullptr, b, out, nullptr, {}));
  EXPECT_FALSE(MeshUtils::BooleanDifference(a, nullptr, out, nullptr, {}));
  EXPECT_FALSE(MeshUtils::BooleanIntersection(*a, *b, out, nullptr, [](float) { return false; }));
  EXPECT_EQ(out, before);
}

TEST(Boolean, CrossingSpheresSatisfyTheVolumeIdentities) {
  const Tessel a = testmesh::sphere(16, 32);
  const Tessel b = moved(testmesh::sphere(12, 24, 0.8), {0.9, 0.05, 0.03});
  BooleanResult u = boolean(a, b, BooleanOperation::Union);
  BooleanResult i = boolean(a, b, BooleanOperation::Intersection);
  BooleanResult d = boolean(a, b, BooleanOperation::AMinusB);
  BooleanResult e = boolean(a, b, BooleanOperation::BMinusA);
  ASSERT_TRUE(u.valid()) << u.error;
  ASSERT_TRUE(i.valid()) << i.error;
  ASSERT_TRUE(d.valid()) << d.error;
  ASSERT_TRUE(e.valid()) << e.error;
  for (Tessel* m : {&u.mesh, &i.mesh, &d.mesh, &e.mesh}) expectClosedSolid(*m);
  // Every point of A or B lies in the union once and, if shared, again in the intersection, so
  // those two volumes sum to va + vb. Each difference is its own solid less the intersection.
  const double va = volume(a), vb = volume(b);
  // Cut points sit on the exact grid, a few steps (1.7e-9) off the planes.
  EXPECT_NEAR(volume(u.mesh) + volume(i.mesh), va + vb, 1e-8);
  EXPECT_NEAR(volume(d.mesh), va - volume(i.mesh), 1e-8);
  EXPECT_NEAR(volume(e.mesh), vb - volume(i.mesh), 1e-8);
  // The identities would hold for disjoint spheres too, so this makes sure that they overlap.
  EXPECT_GT(volume(i.mesh), 0.1);
}

TEST(BooleanAssembly, LoopsThatDoNotSeparateFailTheirSide) {
  const Tessel a = testmesh::cube();
  // Far from A, so no true contour exists and the loops passed in are the only cuts.
  const Tessel b = moved(testmesh::cube(), {3, 0, 0});
  // One half-edge cuts nothing off a closed cube; a -1 entry names no edge.
  const std::vector<std::vector<HEdgeId>> open{{HEdgeId(0)}}, broken{{HEdgeId()}};
  struct Case {
    std::vector<std::vector<HEdgeId>> loopsA, loopsB;
    BooleanOperation op;
    std::string error;
  };
  const std::vector<Case> cases{
      {open, {}, BooleanOperation::Union, "Seperate contour failed - A"},
      {broken, {}, BooleanOperation::AMinusB, "Seperate contour failed - A"},
      {{}, open, BooleanOperation::Intersection, "Seperate contour failed - B"},
      {open, open, BooleanOperation::BMinusA, "Seperate contour failed - A Seperate contour failed - B"},
  };
  for (const Case& c : cases) {
    // Each case gets fresh copies of the cubes, so one case cannot affect the next.
    const auto r = doBooleanOperation(Tessel(a), Tessel(b), c.loopsA, c.loopsB, c.op, nullptr, nullptr, false, {});
    ASSERT_FALSE(r.has_value());
    // When both sides fail, the texts are joined by a space with A first.
    EXPECT_EQ(r.error(), c.error);
  }
  // A side that contributes nothing does not fail the operation.
  const auto onlyA = doBooleanOperation(Tessel(a), Tessel(b), {}, open, BooleanOperation::PartOfAOutsideB, nullptr,
                                        nullptr, false, {});
  // The same loop made side B fail in the intersection above. Here nothing of B is kept, so it is
  // not held against the result.
  EXPECT_TRUE(onlyA.has_value());
}
