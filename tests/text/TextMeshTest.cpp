/*
 * Feeds small triangle soups to TextMesh and TextMeshGroup and checks the results: welded
 * vertices, separated parts, height classes, mirror pairs and shared copies. Several cases use one
 * soup of two square prisms, so its totals of 24 vertices and 40 faces recur and change together
 * with that shape. A soup is initialized once, and the mesh is then queried either by origin
 * vertex id or through the local ids of a part. The group case joins two such meshes and follows a
 * cycle of adding, rebuilding and clearing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/text/TextMesh.h"
#include "Tessel/text/TextMeshGroup.h"
#include "support/LogCapture.h"

using namespace wold;

namespace {

// These values and their sum 1.25 are exact in binary, which the tests rely on when they compare
// heights with == or look them up as map keys. A value such as 0.1 could break those lookups by
// rounding.
constexpr double radius = 0.25, thickness = 1.0, height = 1.5;

// Unshared triangles, as the text generator emits them.
struct Soup {
  std::vector<Vector3d> v;
  std::vector<Vector3i> f;
  void tri(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
    // The new corners start at the current size, so the second triangle gets indices 3, 4, 5 even
    // where its positions repeat earlier ones.
    const int h = int(v.size());
    v.insert(v.end(), {a, b, c});
    f.push_back({h, h + 1, h + 2});
  }
};

// A closed square prism of side w at x0 whose walls are cut at the levels.
void prism(Soup& s, double x0, double w, const std::vector<double>& levels) {
  const double x[4] = {x0, x0 + w, x0 + w, x0}, y[4] = {0, 0, w, w};
  // The modulo lets the wall loop ask for corner k + 1 when k is 3 and come back to corner 0.
  auto at = [&](int k, double z) { return Vector3d(x[k % 4], y[k % 4], z); };
  const double bottom = levels.front(), top = levels.back();
  // The corners run counterclockwise seen from above, so the bottom takes them in reverse to face
  // -z, while the top keeps their order to face +z.
  s.tri(at(0, bottom), at(2, bottom), at(1, bottom));
  s.tri(at(0, bottom), at(3, bottom), at(2, bottom));
  s.tri(at(0, top), at(1, top), at(2, top));
  s.tri(at(0, top), at(2, top), at(3, top));
  for (int k = 0; k < 4; ++k)
    for (size_t b = 0; b + 1 < levels.size(); ++b) {
      const double za = levels[b], zb = levels[b + 1];
      // Each wall band is two triangles wound outward, so n levels give 4 + 8 * (n - 1) faces: 12
      // for two levels, 28 for four.
      s.tri(at(k, za), at(k + 1, za), at(k + 1, zb));
      s.tri(at(k, za), at(k + 1, zb), at(k, zb));
    }
}

// A small plain cube first in the soup, then a larger prism cut at every
// zone level: the prism has more faces and becomes part 0.
Soup twoPieces() {
  Soup s;
  prism(s, 5, 1, {0, height});
  prism(s, 0, 2, {0, radius, radius + thickness, height});
  return s;
}

// The offset of 3.0 and the character are read back by the first test, so changing them here means
// changing its expectations.
TextMesh initialized(const Soup& s, double offset = 3.0) {
  TextMesh mesh;
  mesh.InitializeTextMesh(s.v, s.f, offset, 4, radius, thickness, U'x');
  return mesh;
}

}  // namespace

TEST(TextMesh, WeldsTheSoupAndSplitsItIntoPartsLargestFirst) {
  TextMesh mesh = initialized(twoPieces());
  // The 40 triangles bring 120 separate corners; welding leaves 8 for the cube's two levels and 16
  // for the prism's four.
  EXPECT_EQ(mesh.VertexCount(), 24);
  EXPECT_EQ(mesh.FaceCount(), 40);
  ASSERT_EQ(mesh.PartCount(), 2);
  EXPECT_EQ(mesh.GetPart(0)->mesh->ValidFaceCount(), 28u);
  EXPECT_EQ(mesh.GetPart(1)->mesh->ValidFaceCount(), 12u);
  // Unwelded triangles would share no edges, so a closed origin mesh also confirms the weld.
  EXPECT_TRUE(mesh.GetOriginTessel(false)->IsClosed());
  EXPECT_EQ(mesh.GetOffset(), 3.0);
  EXPECT_EQ(mesh.GetCharacter(), U'x');
  EXPECT_TRUE(mesh.HasBevel());
  EXPECT_EQ(mesh.GetHeight(), height);

  EXPECT_EQ(mesh.GetBounds(0).max, Vector3d(2, 2, height));
  EXPECT_EQ(mesh.GetBounds(1).min, Vector3d(5, 0, 0));
  EXPECT_EQ(mesh.GetBounds().max, Vector3d(6, 2, height));
  // With two parts the valid indices are 0 and 1; the values just outside must give invalid
  // bounds.
  for (int bad : {-1, 2}) EXPECT_FALSE(mesh.GetBounds(bad).valid()) << bad;

  // Part maps lead back to the same positions in the origin mesh.
  const std::shared_ptr<Tessel> origin = mesh.GetOriginTessel(false);
  for (int p = 0; p < mesh.PartCount(); ++p) {
    const TextMesh::Part& part = *mesh.GetPart(p);
    // Ids here are local to the part, and vertexMap, indexed by local id, turns them into origin
    // ids.
    for (VertId v : part.mesh->VertexIndicesIter())
      EXPECT_EQ(part.mesh->GetVertex(v), origin->GetVertex(part.vertexMap[size_t(v.id)]));
  }
}

TEST(TextMesh, ClassifiesVerticesAndFacesByHeight) {
  TextMesh mesh = initialized(twoPieces());
  const std::shared_ptr<Tessel> origin = mesh.GetOriginTessel(false);
  const std::map<double, TextMesh::Feature> byHeight = {
      {0.0, TextMesh::Bottom}, {radius, TextMesh::Lower}, {radius + thickness, TextMesh::Upper},
      {height, TextMesh::Top}};
  // map::at throws for a height that is not one of the four keys, so a vertex moved by the weld
  // would also fail here.
  for (VertId v : origin->VertexIndicesIter())
    EXPECT_EQ(mesh.GetVertexFeature(v), byHeight.at(origin->GetVertex(v).z)) << v.id;
  // Valid ids end at 23, so 24 is the first one past the end.
  for (int bad : {-1, 24, 1000}) EXPECT_EQ(mesh.GetVertexFeature(VertId(bad)), TextMesh::None);

  // The prism: 2 bottom, 2 top, 8 side faces between the rims, 16 in the
  // zones above and below them; the plain cube's walls are not sides.
  std::map<int, int> prismFaces, cubeFaces;
  for (int f : mesh.GetPart(0)->faceFeatures) ++prismFaces[f];
  for (int f : mesh.GetPart(1)->faceFeatures) ++cubeFaces[f];
  EXPECT_EQ(prismFaces, (std::map<int, int>{{TextMesh::Bottom, 2}, {TextMesh::Side, 8}, {TextMesh::Upper, 16},
                                            {TextMesh::Top, 2}}));
  // The cube's 8 wall faces run from 0 to 1.5 in one band, across both rims, and count as Upper.
  EXPECT_EQ(cubeFaces, (std::map<int, int>{{TextMesh::Bottom, 2}, {TextMesh::Upper, 8}, {TextMesh::Top, 2}}));
}

TEST(TextMesh, FaceJustAboveTheLowerRimIsLower) {
  // A band from the radius to halfway up is neither a side nor upper.
  Soup s;
  // The five levels make four bands of 8 wall faces; the 8 expected as Lower are those between
  // 0.25 and 0.75.
  prism(s, 0, 1, {0, radius, 0.75, radius + thickness, height});
  TextMesh mesh = initialized(s);
  std::map<int, int> faces;
  for (int f : mesh.GetPart(0)->faceFeatures) ++faces[f];
  EXPECT_EQ(faces[TextMesh::Lower], 8);
  // operator[] creates a missing entry with the value 0, so a class that never occurred still
  // compares correctly.
  EXPECT_EQ(faces[TextMesh::Side], 0);
}

TEST(TextMesh, MirrorsPairVerticesOfEqualXAndY) {
  TextMesh mesh = initialized(twoPieces());
  const std::shared_ptr<Tessel> origin = mesh.GetOriginTessel(false);
  // The cube's columns hold two vertices: bottom and top mirror each other.
  for (VertId v : mesh.TargetVertexIter(TextMesh::Top)) {
    const VertId m = mesh.SymmetricVertexId(v);
    ASSERT_GE(m.id, 0);
    const Vector3d p = origin->GetVertex(v), q = origin->GetVertex(m);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    // Only the cube has x of 5 or more. Its mirrors must lead back to the start, which the prism's
    // columns of four cannot promise.
    if (p.x >= 5) {
      EXPECT_EQ(q.z, 0.0);
      EXPECT_EQ(mesh.SymmetricVertexId(m), v);
    }
  }
  // Columns of four in the prism: the lowest local id names the highest, the
  // others name the lowest.
  const TextMesh::Part& prismPart = *mesh.GetPart(0);
  std::map<std::pair<double, double>, std::vector<int>> columns;
  for (VertId v : prismPart.mesh->VertexIndicesIter()) {
    const Vector3d p = prismPart.mesh->GetVertex(v);
    // front() and back() below stand for the lowest and highest local id, which holds as long as
    // the iterator yields ids in ascending order.
    columns[{p.x, p.y}].push_back(v.id);
  }
  for (const auto& [xy, ids] : columns) {
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(prismPart.mirrorVertex[size_t(ids.front())].id, ids.back());
    for (size_t k = 1; k < ids.size(); ++k) EXPECT_EQ(prismPart.mirrorVertex[size_t(ids[k])].id, ids.front());
  }
  // Ids outside the mesh, here -1 and 99 against 24 vertices, give the default VertId and not a
  // neighbour's mirror.
  EXPECT_EQ(mesh.SymmetricVertexId(VertId(-1)), VertId());
  EXPECT_EQ(mesh.SymmetricVertexId(VertId(99)), VertId());

  // A vertex alone in its column has no mirror.
  Soup tetra;
  // This is one flat triangle; its corners (0, 0), (1, 0) and (0, 1) each stand in a column of
  // their own.
  tetra.tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  TextMesh single = initialized(tetra);
  for (VertId v : single.TargetVertexIter(TextMesh::All)) EXPECT_EQ(single.SymmetricVertexId(v), VertId());
}

TEST(TextMesh, TargetVerticesWalkThePartsInOrder) {
  TextMesh mesh = initialized(twoPieces());
  std::vector<VertId> all;
  for (VertId v : mesh.TargetVertexIter(TextMesh::All)) all.push_back(v);
  ASSERT_EQ(all.size(), 24u);
  // The set drops repeats, so equal sizes mean that no vertex is visited twice.
  EXPECT_EQ(std::set<VertId>(all.begin(), all.end()).size(), 24u);
  // The first 16 belong to the prism (part 0).
  const std::shared_ptr<Tessel> origin = mesh.GetOriginTessel(false);
  // Prism vertices have x of at most 2 and cube vertices at least 5, so x < 5 tells the part
  // apart.
  for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(origin->GetVertex(all[k]).x < 5, k < 16) << k;

  int top = 0, none = 0;
  for (VertId v : mesh.TargetVertexIter(TextMesh::Top)) top += mesh.GetVertexFeature(v) == TextMesh::Top;
  for (VertId v : mesh.TargetVertexIter(TextMesh::None)) none += v.id >= 0;
  // Each of the two pieces has four top corners; asking for None must yield no valid vertex at
  // all.
  EXPECT_EQ(top, 8);
  EXPECT_EQ(none, 0);

  std::vector<size_t> faces;
  for (const std::shared_ptr<Tessel>& part : mesh.PartMeshIter()) faces.push_back(part->ValidFaceCount());
  EXPECT_EQ(faces, (std::vector<size_t>{28, 12}));
}

TEST(TextMesh, EmptySoupClearAndCopies) {
  TextMesh empty;
  EXPECT_EQ(empty.GetOriginTessel(false), nullptr);
  EXPECT_EQ(empty.VertexCount(), 0);
  EXPECT_FALSE(empty.GetBounds().valid());
  // Before this call the origin is null; an empty soup still creates a mesh, just one without
  // faces or parts.
  empty.InitializeTextMesh({}, {}, 0, 0, 0, 0, U' ');
  ASSERT_NE(empty.GetOriginTessel(false), nullptr);
  EXPECT_EQ(empty.GetOriginTessel(false)->ValidFaceCount(), 0u);
  EXPECT_EQ(empty.PartCount(), 0);
  EXPECT_FALSE(empty.HasBevel());
  EXPECT_FALSE(empty.TargetVertexIter(TextMesh::All).next());

  // Corners outside the soup and NaN positions are refused, not read.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TextMesh bad;
  // Corner 2 has a NaN x, 99 lies past the three points and -4 is negative. The checks only bound
  // the outcome and leave open how many vertices or parts survive.
  bad.InitializeTextMesh({{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}}, {{0, 1, 2}, {0, 1, 99}, {-4, 1, 2}}, 0, 1, radius,
                         thickness, U'?');
  for (VertId v : bad.TargetVertexIter(TextMesh::All)) EXPECT_LT(v.id, bad.VertexCount());
  EXPECT_LE(bad.PartCount(), 1);

  TextMesh mesh = initialized(twoPieces());
  // Copying a TextMesh shares its meshes: both objects return the same pointers. Passing true
  // instead returns a separate mesh with the same 40 faces.
  const TextMesh copy = mesh;
  EXPECT_EQ(copy.GetOriginTessel(false), mesh.GetOriginTessel(false));
  EXPECT_EQ(copy.GetPartTessel(1, false), mesh.GetPartTessel(1, false));
  const std::shared_ptr<Tessel> own = mesh.GetOriginTessel(true);
  EXPECT_NE(own, mesh.GetOriginTessel(false));
  EXPECT_EQ(own->ValidFaceCount(), 40u);
  EXPECT_EQ(mesh.GetPartTessel(2, false), nullptr);

  mesh.Clear();
  // Clear drops the parts, features and offset of this object, but the origin pointer stays the
  // one shared with the copy, and the copy keeps both parts.
  EXPECT_EQ(mesh.PartCount(), 0);
  EXPECT_EQ(mesh.GetOffset(), 0.0);
  EXPECT_EQ(mesh.GetOriginTessel(false), copy.GetOriginTessel(false));
  EXPECT_EQ(mesh.GetVertexFeature(VertId(0)), TextMesh::None);
  EXPECT_EQ(copy.PartCount(), 2);
}

TEST(TextMesh, TimerReportsEachStageWhenOn) {
  // The capture has to exist before the first mesh is built, or its silence would prove nothing.
  testlog::LogCapture log;
  TextMesh quiet = initialized(twoPieces());
  EXPECT_TRUE(log.lines().empty());

  TextMesh timed;
  // The timer is switched on before initialization because the stages are reported while that call
  // runs.
  timed.TimerSet(true);
  const Soup s = twoPieces();
  timed.InitializeTextMesh(s.v, s.f, 0, 1, radius, thickness, U'x');
  std::string all;
  for (const std::string& line : log.texts()) all += line + "\n";
  for (const char* stage : {"RemoveDuplicateVertices", "MeshConnectivity", "separate part - 1"})
    EXPECT_NE(all.find(stage), std::string::npos) << stage;
}

TEST(TextMeshGroup, CombinesCharactersInOrderAndRebuildsAfterClear) {
  Soup a, b;
  prism(a, 0, 1, {0, height});
  prism(b, 3, 1, {0, radius, radius + thickness, height});
  auto first = std::make_shared<TextMesh>(initialized(a));
  auto second = std::make_shared<TextMesh>(initialized(b));

  TextMeshGroup group;
  EXPECT_EQ(group.GetCombinedMesh(), nullptr);
  group.Add(first);
  // The null entry is skipped and takes no index, so the second character has index 1 and the
  // count is 2.
  group.Add(nullptr);
  group.Add(second);
  EXPECT_TRUE(group.IsDirty());
  group.Rebuild();
  EXPECT_FALSE(group.IsDirty());
  ASSERT_EQ(group.Count(), 2);
  const std::shared_ptr<Tessel> combined = group.GetCombinedMesh();
  EXPECT_EQ(combined->ValidVertexCount(), 8u + 16u);
  EXPECT_EQ(combined->ValidFaceCount(), 12u + 28u);
  const std::shared_ptr<Tessel> origin = second->GetOriginTessel(false);
  // Combining keeps positions as they are; only the ids shift.
  for (VertId v : origin->VertexIndicesIter())
    EXPECT_EQ(combined->GetVertex(group.CombinedVertexId(1, v)), origin->GetVertex(v));
  EXPECT_EQ(group.CombinedVertexId(0, VertId(0)), VertId(0));
  // The first character fills combined ids 0 to 7, so vertex 0 of the second becomes 8.
  EXPECT_EQ(group.CombinedVertexId(1, VertId(0)), VertId(8));
  EXPECT_EQ(group.CombinedVertexId(2, VertId(0)), VertId());
  // Vertex 8 is one past the first character's 8 vertices; it must give the invalid id and not run
  // on into the second character.
  EXPECT_EQ(group.CombinedVertexId(0, VertId(8)), VertId());

  // An emptied list rebuilds to an empty mesh, never the old text.
  group.Clear();
  group.Rebuild();
  ASSERT_NE(group.GetCombinedMesh(), nullptr);
  EXPECT_TRUE(group.GetCombinedMesh()->Empty());
  EXPECT_EQ(group.CombinedVertexId(0, VertId(0)), VertId());
}
