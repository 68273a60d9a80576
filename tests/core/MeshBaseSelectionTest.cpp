/*
 * Checks how a selection of mesh ids fills, empties, converts and copies, using a small concrete
 * selection over one fixture mesh. Adding ids goes through Select, so the bulk overloads apply its
 * liveness rule to each id, while removal accepts whatever is stored. The fixture deliberately
 * holds live, freed and edgeless elements, and the expected sets follow from its ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "Tessel/core/MeshBaseSelection.h"
#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// The common rule of the concrete selections: live ids only unless forced.
template <class Tag>
struct Selection : MeshBaseSelection<Tag> {
  explicit Selection(std::shared_ptr<Tessel> m) : MeshBaseSelection<Tag>(std::move(m)) {}
  explicit Selection(std::shared_ptr<const Tessel> m) : MeshBaseSelection<Tag>(std::move(m)) {}
  // The liveness test runs first, so a dead id never reaches the base insertion unless forced. The
  // result is false both for a rejected id and for one that was already selected.
  bool Select(Id<Tag> id, bool force) override { return (force || this->isLive(id)) && this->select(id); }
};

// Collects into an ordered set so that expectations don't depend on the iteration order of the
// selection.
template <class Tag>
std::set<int> idsOf(const MeshBaseSelection<Tag>& s) {
  std::set<int> out;
  for (Id<Tag> id : s) out.insert(id.id);
  return out;
}

// Triangle plus a vertex without edges (3), a faceless edge (3) between it
// and a second new vertex (4), and the freed face slot 1.
std::shared_ptr<Tessel> fixture() {
  auto m = std::make_shared<Tessel>(testmesh::triangle());
  const VertId a = m->AppendVertex(Vector3d(1, 1, 0)), b = m->AppendVertex(Vector3d(2, 1, 0));
  m->AppendVertex(Vector3d(3, 1, 0));
  m->AppendEdge(a, b);
  // This face brings in vertex 5 and reuses the triangle's side 0-2. Removing it again leaves
  // vertex 5 without edges and face slot 1 free, which gives the tests dead ids inside the raw
  // range.
  m->AppendFace(VertId(0), VertId(2), VertId(5));
  m->RemoveFace(FaceId(1));
  return m;
}

}  // namespace

TEST(MeshBaseSelection, SelectTakesLiveIdsOnceUnlessForced) {
  const auto mesh = fixture();
  Selection<VertTag> verts(mesh);
  EXPECT_TRUE(verts.Select(VertId(1), false));
  EXPECT_FALSE(verts.Select(VertId(1), false));
  EXPECT_EQ(verts.Count(), 1);
  EXPECT_FALSE(verts.Select(VertId(5), false));  // no edges left
  EXPECT_FALSE(verts.Select(VertId(40), false));
  EXPECT_TRUE(verts.Select(VertId(-1), true));
  EXPECT_TRUE(verts.IsSelected(VertId(-1)));
  // The forced id -1 is selected but has no bit, so only vertex 1 shows up in the bit set.
  EXPECT_EQ(verts.ConvertToBitSet().count(), 1u);

  Selection<EdgeTag> edges(mesh);
  EXPECT_FALSE(edges.Select(EdgeId(3), false));  // an edge without faces
  EXPECT_TRUE(edges.Select(EdgeId(0), false));
  Selection<FaceTag> faces(mesh);
  EXPECT_FALSE(faces.Select(FaceId(1), false));  // freed slot
  EXPECT_TRUE(faces.Select(FaceId(0), false));
  EXPECT_EQ(faces.Count(), 1);
}

TEST(MeshBaseSelection, SelectsOverloadsTestEveryIdAndDeselectsDoNot) {
  const auto mesh = fixture();
  Selection<VertTag> s(mesh);
  s.Selects(std::vector<VertId>{VertId(0), VertId(0), VertId(0), VertId(5)});
  EXPECT_EQ(idsOf(s), std::set<int>({0}));

  VertBitSet bits(6);
  bits.set(VertId(1));
  bits.set(VertId(5));
  s.Selects(bits);
  EXPECT_EQ(idsOf(s), std::set<int>({0, 1}));

  // Forcing puts the edgeless vertex 5 into the source. The receiving selection still applies its
  // own test, so only 2 is added.
  Selection<VertTag> other(mesh);
  other.Select(VertId(2), true);
  other.Select(VertId(5), true);
  s.Selects(other);
  EXPECT_EQ(idsOf(s), std::set<int>({0, 1, 2}));

  Iterator<VertId> all = mesh->VertexIndicesIter(true);
  s.Selects(all);
  EXPECT_EQ(idsOf(s), std::set<int>({0, 1, 2, 3, 4}));
  EXPECT_TRUE(all.done());

  EXPECT_TRUE(s.Deselect(VertId(4)));
  EXPECT_FALSE(s.Deselect(VertId(4)));
  s.Deselects(std::vector<VertId>{VertId(0), VertId(77)});
  s.Select(VertId(5), true);
  Iterator<VertId> used = mesh->VertexIndicesIter(false);
  // At this point the selection is {1, 2, 3, 5}. The iterator doesn't yield vertex 5, so that
  // forced id survives.
  s.Deselects(used);
  EXPECT_EQ(idsOf(s), std::set<int>({5}));
  s.DeselectAll();
  EXPECT_EQ(s.Count(), 0);
  other.Clear();
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(other.GetMesh(), mesh);
}

TEST(MeshBaseSelection, ConversionsAndIteration) {
  auto mesh = fixture();
  // The explicit const pointer picks the const constructor; with parentheses instead of braces
  // this line would declare a function.
  Selection<FaceTag> faces{std::shared_ptr<const Tessel>(mesh)};
  EXPECT_EQ(faces.GetMesh(), mesh);
  for (auto id : faces.Iter()) ADD_FAILURE() << "empty selection yielded " << id.id;
  faces.Select(FaceId(0), false);
  faces.Select(FaceId(9), true);
  faces.Select(FaceId(-4), true);

  // The bit set is sized by the raw face count, so the forced ids 9 and -4 fall outside it and are
  // dropped. The vector below keeps all three.
  const FaceBitSet bits = faces.ConvertToBitSet();
  EXPECT_EQ(bits.size(), mesh->RawFaceCount());
  EXPECT_EQ(bits.count(), 1u);
  EXPECT_TRUE(bits.test(FaceId(0)));

  std::vector<FaceId> v = faces.ConvertToVector();
  std::vector<FaceId> walked;
  for (FaceId f : faces.Iter()) walked.push_back(f);
  EXPECT_EQ(walked, v);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<FaceId>{FaceId(-4), FaceId(0), FaceId(9)}));
}

TEST(MeshBaseSelection, CopiesShareTheMeshButNotTheIds) {
  const auto mesh = fixture();
  Selection<EdgeTag> s(mesh);
  s.Select(EdgeId(0), false);
  Selection<EdgeTag> copy(s);
  copy.Select(EdgeId(1), false);
  EXPECT_EQ(copy.GetMesh().get(), s.GetMesh().get());
  EXPECT_EQ(idsOf(s), std::set<int>({0}));
  EXPECT_EQ(idsOf(copy), std::set<int>({0, 1}));
  s = copy;
  EXPECT_EQ(idsOf(s), std::set<int>({0, 1}));
  // The owners are mesh, s and copy. Assignment swaps one reference for another to the same mesh,
  // so the count stays at 3.
  EXPECT_EQ(mesh.use_count(), 3);
}
