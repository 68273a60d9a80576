/*
 * Tests edge collapse by running it beside a slow reference. A random walk of splits, flips and
 * collapses copies the mesh before each collapse, runs the mesh's own collapse on one and
 * plainCollapse on the other, then compares exception text, result code, CollapseEdgeInfo, mesh
 * state and list slots. Since slots and queues count too, plainCollapse has to make its storage
 * calls in a matching order, not just reach the same topology. A separate test checks that the
 * prefetch hints of SmallListSet leave it unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/WoldAssert.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// The vertex passed as at must be an end of e; for any other vertex this returns e1.v without
// noticing.
VertId otherEnd(const Tessel& m, int e, VertId at) {
  const EdgeRecord& r = m.EdgeRecords()[EdgeId(e)];
  return r.e1.v == at ? r.e2.v : r.e1.v;
}

// Returns a copy of the edge ids, so callers can add to and remove from the lists while looping
// over it.
std::vector<int> listOf(const Tessel& m, VertId v) {
  const SmallListSet::ValueRange r = m.VertexEdgeLists().values(v.id);
  return {r.begin(), r.end()};
}

// The collapse written out step by step on the storage operations, with a
// fresh list walk for every lookup: the slow form the fast one must match.
MeshResult plainCollapse(Tessel& m, VertId w, VertId v, CollapseEdgeInfo& info, bool checkTopology) {
  // Code 3 covers pairs with nothing to collapse: the same vertex twice, an invalid end, or no
  // joining edge.
  if (w == v || !m.Valid(w) || !m.Valid(v)) return MeshResult{3};
  const EdgeId eab = m.findEdge(w, v);
  if (!eab.isValid()) return MeshResult{3};
  // Sides are taken along the half-edge from w to v: d is the third corner of the left face, c
  // that of the right one. A missing face leaves its corner invalid, so c == d catches an edge
  // without faces as well as two faces on the same three vertices.
  const HEdgeId h = m.HalfEdge(eab, w);
  const FaceId tLeft = m.HELeft(h), tRight = m.HERight(h);
  const VertId d = tLeft.isValid() ? m.findTriangleOtherVertex(tLeft, w, v) : VertId();
  const VertId c = tRight.isValid() ? m.findTriangleOtherVertex(tRight, w, v) : VertId();
  if (c == d) return MeshResult{24};
  auto beyond = [&](EdgeId e, FaceId t) {
    if (!e.isValid()) return FaceId();
    const EdgeRecord& r = m.EdgeRecords()[e];
    return r.e1.f == t ? r.e2.f : r.e1.f;
  };
  // The edges at v, eac and ead, will vanish, and the edges at w, ebc and ebd, stay. fc and fd are
  // the faces beyond the vanishing edges, invalid at a boundary; they get attached to the kept
  // edges below.
  const EdgeId eac = tRight.isValid() ? m.findEdge(v, c) : EdgeId(), ebc = tRight.isValid() ? m.findEdge(w, c) : EdgeId();
  const EdgeId ead = tLeft.isValid() ? m.findEdge(v, d) : EdgeId(), ebd = tLeft.isValid() ? m.findEdge(w, d) : EdgeId();
  const FaceId fc = beyond(eac, tRight), fd = beyond(ead, tLeft);

  if (checkTopology) {
    const bool interior = tLeft.isValid() && tRight.isValid();
    // Collapsing an interior edge between two boundary vertices would pinch two stretches of
    // boundary together at one vertex.
    if (interior && m.IsBoundary(w) && m.IsBoundary(v)) return MeshResult{26};
    // Any other common neighbour would end up with two edges to w. c and d are exempt because one
    // of their two edges goes away with its face.
    for (int g : listOf(m, v)) {
      const VertId n = otherEnd(m, g, v);
      if (n == c || n == d || n == w) continue;
      for (int k : listOf(m, w))
        if (otherEnd(m, k, w) == n) return MeshResult{23};
    }
    // With three edges, v is joined to w, c and d only. If c-d borders (v, c, d) and (w, c, d), as
    // in a tetrahedron, moving v onto w would turn the first face into a duplicate of the second.
    if (interior && m.VertexEdgeLists().count(v.id) == 3) {
      const EdgeId ecd = m.findEdge(d, c);
      if (ecd.isValid() && m.EdgeRefCounts()[ecd.id] != 1) {
        const FaceId f1 = m.EdgeRecords()[ecd].e1.f, f2 = m.EdgeRecords()[ecd].e2.f;
        if (f1.isValid() && f2.isValid() &&
            ((m.triangleHasV(f1, v) && m.triangleHasV(f2, w)) || (m.triangleHasV(f1, w) && m.triangleHasV(f2, v))))
          return MeshResult{25};
      }
    }
  }

  // A broken link refuses with a throw before anything is written.
  auto names = [&](EdgeId e, FaceId t) {
    if (e.id < 0 || e.id >= int(m.RawEdgeCount())) return false;
    const EdgeRecord& r = m.EdgeRecords()[e];
    return r.e1.f == t || r.e2.f == t;
  };
  auto holds = [&](FaceId f, EdgeId e) {
    const Index<EdgeId, 3>& s = m.FaceEdgeRecords()[f];
    return s[0] == e || s[1] == e || s[2] == e;
  };
  // The right side is tested before the left, and the texts are compared with those of the mesh's
  // own collapse, so both order and wording matter.
  if (tRight.isValid() && (!names(eac, tRight) || !names(ebc, tRight) || (fc.isValid() && !holds(fc, eac))))
    throw WoldException("isboundary=false branch, ebc replace triangle");
  if (tLeft.isValid() && (!names(ead, tLeft) || !names(ebd, tLeft) || (fd.isValid() && !holds(fd, ead))))
    throw WoldException("isboundary=false branch, ebd replace triangle");

  for (int g : listOf(m, v)) {
    // Destination and left face are read before the edge is rewritten. Each face around v lies
    // left of one half-edge leaving v, so a surviving face gets its corner changed once.
    const HEdgeId out = m.HalfEdge(EdgeId(g), v);
    const VertId dest = m.HEDest(out);
    const FaceId left = m.HELeft(out);
    // Edges to w, c and d disappear, so they leave the other end's list and count; all others are
    // hung on w. Either way v loses one reference.
    if (dest == w || dest == c || dest == d) {
      m.vertexEdges().remove(dest.id, g);
      m.vertexRefs().Decrease(dest.id);
    } else {
      m.replaceEdgeVertex(EdgeId(g), v, w);
      m.vertexEdges().add(w.id, g);
      m.vertexRefs().Increase(w.id);
    }
    m.vertexRefs().Decrease(v.id);
    if (left.isValid() && left != tLeft && left != tRight) m.replaceTriangleVertex(left, v, w);
  }
  // Emptied only after the loop: the order of removals and additions decides which slots are
  // reused, and listLayout compares that.
  m.vertexEdges().clear(v.id);
  auto drop = [&](FaceId t, EdgeId gone, EdgeId kept, FaceId far) {
    // Here kept takes over from gone. When far exists, kept loses t and gains far, so a count of 2
    // stays 2. Without far the count drops, say from 2 to 1, and kept becomes a boundary edge.
    // gone gives up all its references before its record is blanked.
    m.deallocateFace(t);
    m.edgeRefs().Decrease(eab.id);
    m.edgeRefs().Decrease(gone.id, std::max(1, m.EdgeRefCounts()[gone.id]));
    m.replaceEdgeTriangle(kept, t, far);
    if (!far.isValid()) {
      if (m.EdgeRefCounts()[kept.id] > 0) m.edgeRefs()[kept.id] -= 1;
    } else {
      m.replaceTriangleEdge(far, gone, kept);
    }
    m.setEdge(gone, VertId(), VertId(), FaceId(), FaceId());
  };
  // Right before left: the faces are freed in this order, which the queue comparison can see.
  if (tRight.isValid()) drop(tRight, eac, ebc, fc);
  if (tLeft.isValid()) drop(tLeft, ead, ebd, fd);
  m.setEdge(eab, VertId(), VertId(), FaceId(), FaceId());
  if (size_t(v.id) < m.GetValidVerts().size()) m.validVerts().reset(v);
  // Written only on success; a refusal or throw above leaves info as the caller passed it and the
  // edit counter where it was.
  info = CollapseEdgeInfo{eab, w, v, tRight, tLeft, eac, ead, ebc, ebd};
  m.updateTimeStamp();
  return MeshResult::Ok;
}

// Where every list starts and how its slots chain, so the slot reuse of the
// list store is compared too, not only the values.
std::vector<int> listLayout(const Tessel& m) {
  std::vector<int> layout;
  const SmallListSet& lists = m.VertexEdgeLists();
  for (int k = 0; k < int(lists.keyCount()); ++k)
    for (int at = lists.headNode(k); at >= 0; at = lists.node(at).next) layout.push_back(at);
  return layout;
}

bool sameInfo(const CollapseEdgeInfo& a, const CollapseEdgeInfo& b) {
  return a.eid == b.eid && a.vKeep == b.vKeep && a.vRemove == b.vRemove && a.tRight == b.tRight &&
         a.tLeft == b.tLeft && a.eac == b.eac && a.ead == b.ead && a.ebc == b.ebc && a.ebd == b.ebd;
}

// Random collapses through every overload, safe and unchecked, between
// splits and flips that vary the degrees; after each collapse the mesh must
// equal the plain collapse's result in every record, count, queue and slot.
void compareAgainstPlainCollapse(Tessel mesh, int steps, unsigned seed) {
  std::mt19937 rng(seed);
  int compared = 0, done = 0;
  for (int step = 0; step < steps; ++step) {
    // Drawn from all slots, freed ones included: splits and flips skip those, while a collapse by
    // edge id has to refuse them.
    const EdgeId e(std::uniform_int_distribution<int>(0, int(mesh.RawEdgeCount()) - 1)(rng));
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    // Of the ten values, 0 to 2 split, 3 flips, 4 to 8 collapse with checks and 9 without, so
    // about six steps in ten are compared.
    if (op < 4) {
      if (!mesh.Valid(e)) continue;
      if (op < 3) {
        SplitEdgeInfo info;
        mesh.SplitEdge(e, info, 0.5);
      } else {
        FlipEdgeInfo info;
        mesh.FlipEdge(e, info);
      }
      continue;
    }
    const bool checked = op != 9;
    const int form = std::uniform_int_distribution<int>(0, 2)(rng);
    Tessel plain = mesh;
    // The way back after an unchecked collapse; a checked one never returns to it, so no copy is
    // made.
    const Tessel start = checked ? Tessel() : mesh;
    CollapseEdgeInfo got, want;
    MeshResult gotCode{}, wantCode{};
    std::string gotThrow, wantThrow;
    // A WoldException becomes code -1 plus its text, so two runs agree only if both throw the same
    // message or neither throws.
    auto catching = [](std::string& text, auto&& collapse) {
      try {
        return collapse();
      } catch (const WoldException& ex) {
        text = ex.what();
        return MeshResult{-1};
      }
    };
    if (form == 0) {
      // By edge id: the end with more edges stays, the first side on a tie.
      gotCode = catching(gotThrow, [&] { return checked ? mesh.CollapseEdge(e, got) : mesh.CollapseEdgeUnsafe(e, got); });
      if (!plain.Valid(e)) {
        wantCode = MeshResult{3};
      } else {
        const EdgeRecord r = plain.EdgeRecords()[e];
        // Counts 6 and 6 keep e1.v; counts 5 and 6 keep e2.v and remove e1.v.
        const bool keepFirst = plain.VertexRefCounts()[r.e1.v.id] >= plain.VertexRefCounts()[r.e2.v.id];
        const VertId keep = keepFirst ? r.e1.v : r.e2.v, remove = keepFirst ? r.e2.v : r.e1.v;
        wantCode = catching(wantThrow, [&] { return plainCollapse(plain, keep, remove, want, checked); });
      }
    } else {
      // By vertex pair, now and then a pair that no edge joins.
      VertId keep, remove;
      // Keeps the second end whatever the counts are, so this form can go against the choice made
      // by edge id.
      if (form == 1 && mesh.IsNewOrValid(e)) {
        keep = mesh.EdgeRecords()[e].e2.v;
        remove = mesh.EdgeRecords()[e].e1.v;
      } else {
        // Independent draws may also give the same vertex twice or a freed slot, which reaches the
        // early refusals.
        keep = VertId(std::uniform_int_distribution<int>(0, int(mesh.RawVertexCount()) - 1)(rng));
        remove = VertId(std::uniform_int_distribution<int>(0, int(mesh.RawVertexCount()) - 1)(rng));
      }
      gotCode = catching(gotThrow, [&] {
        return checked ? mesh.CollapseEdge(keep, remove, got) : mesh.CollapseEdgeUnsafe(keep, remove, got);
      });
      wantCode = catching(wantThrow, [&] { return plainCollapse(plain, keep, remove, want, checked); });
    }
    ++compared;
    done += gotCode == MeshResult::Ok;
    ASSERT_EQ(gotThrow, wantThrow) << "step " << step;
    ASSERT_EQ(toInt(gotCode), toInt(wantCode)) << "step " << step;
    ASSERT_TRUE(sameInfo(got, want)) << "step " << step;
    ASSERT_TRUE(testmesh::MeshState(mesh) == testmesh::MeshState(plain)) << "step " << step;
    ASSERT_EQ(listLayout(mesh), listLayout(plain)) << "step " << step;
    // Without its checks a collapse may pinch the surface; the walk goes on
    // from a consistent mesh.
    if (checked)
      ASSERT_EQ(testmesh::checkConsistency(mesh), "") << "step " << step;
    else if (!testmesh::consistent(mesh) || !testmesh::edgesAreUnique(mesh))
      mesh = start;
  }
  // Keeps the walk from passing with too little tested: 1500 steps need more than 500 comparisons
  // and more than 75 completed collapses.
  EXPECT_GT(compared, steps / 3);
  EXPECT_GT(done, steps / 20);
}

}  // namespace

TEST(CollapseEdge, MatchesThePlainCollapseOnSmallMeshes) {
  // The sphere starts without a boundary; the rim of the grid reaches the branches where one side
  // of the edge has no face.
  const struct {
    const char* what;
    Tessel mesh;
  } cases[] = {{"closed sphere", testmesh::sphere(8, 12)}, {"open grid", testmesh::grid(7)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    compareAgainstPlainCollapse(c.mesh, 1500, 5);
  }
}

TEST(CollapseEdge, MatchesThePlainCollapseOnARealCrown) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  compareAgainstPlainCollapse(testdata::readObj(path), 300, 9);
}

TEST(SmallListSet, PrefetchHintsAcceptAnyKeyAndChangeNothing) {
  SmallListSet lists;
  // Nothing has been added yet, so none of these keys has a list, and the negative one could never
  // have one.
  for (int key : {-3, 0, 7}) {
    lists.prefetchKey(key);
    lists.prefetchValues(key);
  }
  ASSERT_TRUE(lists.add(2, 11));
  ASSERT_TRUE(lists.add(2, 12));
  lists.clear(2);
  ASSERT_TRUE(lists.add(5, 13));
  const SmallListSet before = lists;
  // Here -1 and 1000 were never added, 2 was emptied by clear, 5 holds a value and 6 lies just
  // past the highest key used.
  for (int key : {-1, 2, 5, 6, 1000}) {
    lists.prefetchKey(key);
    lists.prefetchValues(key);
  }
  EXPECT_TRUE(lists == before);
  EXPECT_EQ(lists.headNode(5), before.headNode(5));
}
