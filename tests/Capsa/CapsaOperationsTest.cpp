/*
 * Exercises the exported mesh operations through their flat C interface: cleaning, remeshing,
 * relaxing, hole filling, decimation, booleans, appending, geodesic walks and intersection loops.
 * The tests build small generated meshes or read dental scans, take counts and positions
 * beforehand, run the export and compare the mesh afterwards. Expectations are mostly topological
 * (closed, face and vertex counts, boxes), with exact positions where an operation must leave
 * vertices alone. Raw handles are held in Mesh owners, while returned loop lists are copied and
 * freed by a helper. The progress callback records into one file-wide vector, which has to be
 * cleared before a run whose values are to be checked.
 */
#include <algorithm>
#include <array>
#include <climits>

#include "FlatHost.h"

using namespace flathost;

namespace {

// A host progress function carries no context of its own.
std::vector<float> progressSeen;
void recordProgress(float fraction) { progressSeen.push_back(fraction); }

// Three rows of four, so the fourth entry of each row (indices 3, 7 and 11) holds the translation.
// Callers copy this array and overwrite just those three entries.
constexpr double kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Wold_Transform takes the 4x4 matrix by rows.
void move(void* h, double dx, double dy, double dz, double scale = 1) {
  // The translation sits at indices 3, 7 and 11, the ends of the first three rows. Scaling is
  // about the origin and is not applied to the offset: with scale 2 and dx 1, x = 3 goes to 7.
  const double m[16] = {scale, 0, 0, dx, 0, scale, 0, dy, 0, 0, scale, dz, 0, 0, 0, 1};
  Wold_Transform(h, m);
}

// Works on a deep copy, so the mesh behind h keeps its position and the two can be used as
// separate operands. The returned owner holds the copy.
Mesh moved(void* h, double dx, double dy, double dz) {
  Mesh copy(Wold_MeshDeepCopy(h));
  move(copy.get(), dx, dy, dz);
  return copy;
}

// Runs over raw slots rather than valid vertices so that the index in the result equals the vertex
// id, even after a deletion. The entry of a deleted slot is present but describes no vertex of the
// surface.
std::vector<CapsaVector3d> positions(void* h) {
  std::vector<CapsaVector3d> out;
  for (int v = 0; v < Wold_RawVertexCount(h); ++v) out.push_back(pos(h, v));
  return out;
}

std::vector<int> boundaryVerts(void* h) {
  std::vector<int> out;
  for (int v = 0; v < Wold_RawVertexCount(h); ++v)
    if (Wold_IsBoundaryVertex(h, v)) out.push_back(v);
  return out;
}

// Copies the loops out and frees the list as a host must.
std::vector<std::vector<CapsaVector3d>> takeLoops(VectorArrayOutputList list) {
  std::vector<std::vector<CapsaVector3d>> out;
  for (int i = 0; i < list.count; ++i) {
    // An element is one point of three 8-byte doubles, which is what makes the cast below readable
    // as CapsaVector3d.
    EXPECT_EQ(list.items[i].typeSize, 24);
    const auto* p = static_cast<const CapsaVector3d*>(list.items[i].data);
    out.emplace_back(p, p + list.items[i].count);
    // The points have been copied by now. Each record's own storage has to be released while the
    // array of records still exists; destroying the array first would lose the pointers needed
    // here.
    Wold_ReleaseVectorArrayOutput(&list.items[i]);
  }
  Wold_ArrayDestroy(list.items);
  return out;
}

double distance(const CapsaVector3d& a, const CapsaVector3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A closed sphere with a hole of six edges where its vertex `v` was.
Mesh sphereWithHoles(std::initializer_list<int> removed) {
  // The sphere has (10 - 1) * 16 + 2 = 146 vertices. Deleting one takes the faces around it along
  // and leaves its slot free, so later ids do not shift and several ids can be removed in a row.
  Mesh m = create(generated::sphere(10, 16));
  for (const int v : removed) EXPECT_TRUE(Wold_DeleteVertex(m.get(), v));
  return m;
}

// A half-edge on the face-less side of some boundary edge around the hole.
int holeHEdge(void* h, int nearVertex) {
  for (int k = 0; k < Wold_GetVertEdgeCount(h, nearVertex); ++k) {
    // Edge e owns the half-edges 2e and 2e + 1, so halving a half-edge id gives its edge again.
    // Callers rely on this when they pass the result divided by two to the edge variants.
    const int e = Wold_GetVertEdgeWithIdx(h, nearVertex, k);
    for (const int he : {2 * e, 2 * e + 1})
      if (Wold_IsBoundaryHEdge(h, he) && Wold_HELeft(h, he) < 0) return he;
  }
  // No edge at this vertex borders a hole. Callers that go on to use the id check for this value
  // first.
  return -1;
}

Mesh readTooth(const std::filesystem::path& path) { return create(testdata::readObjArrays(path)); }

// The same closed polyline, whichever point it starts at and whichever way it
// runs; a loop may repeat its first point at the end.
bool sameLoop(std::vector<CapsaVector3d> a, std::vector<CapsaVector3d> b, double eps) {
  // Both loops are taken by value because a repeated closing point is removed here. Without this
  // step a closed loop of five stored points would not match the same loop given as four.
  for (auto* loop : {&a, &b})
    if (loop->size() > 1 && same(loop->front(), loop->back(), eps)) loop->pop_back();
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  // Tries every starting point in both directions. With n = 4 and shift = 1 the reversed order
  // visits b[1], b[0], b[3], b[2]; adding n before subtracting i keeps the unsigned index from
  // wrapping. Two empty loops never enter this search and count as different.
  for (size_t shift = 0; shift < n; ++shift)
    for (const bool reversed : {false, true}) {
      size_t i = 0;
      while (i < n && same(a[i], b[reversed ? (shift + n - i) % n : (shift + i) % n], eps)) ++i;
      if (i == n) return true;
    }
  return false;
}

bool sameBox(const CapsaBox3d& a, const CapsaBox3d& b, double eps) {
  return same(a.min, b.min, eps) && same(a.max, b.max, eps);
}

}  // namespace

TEST(CapsaOperations, CleanKeepsTheLargestPartAndFillsItsHoles) {
  Arrays arrays = cubeArrays();
  // A stray triangle far away and a missing top face.
  for (const double c : {5.0, 5.0, 5.0, 5.1, 5.0, 5.0, 5.0, 5.1, 5.0}) arrays.coords.push_back(c);
  arrays.indices.insert(arrays.indices.end(), {8, 9, 10});
  const Mesh m = create(arrays);
  ASSERT_TRUE(Wold_DeleteFace(m.get(), 2, false));
  EXPECT_EQ(Wold_MeshClean(m.get(), nullptr), 0);
  const MeshInfo info = Wold_MeshInfo(m.get());
  // The count alone proves little: 12 cube faces plus the stray one minus the deleted one was
  // already 12 before cleaning. The closed flag shows that the hole was filled, and the box shows
  // that the stray triangle near (5, 5, 5) is gone.
  EXPECT_EQ(info.validFaceCount, 12u);
  EXPECT_EQ(info.closed, 1u);
  EXPECT_TRUE(sameBox(Wold_GetBounds(m.get()), {{0, 0, 0}, {1, 1, 1}}, 0));
}

// Unusable handles are covered with every other export in CapsaSafetyTest.
TEST(CapsaOperations, RemeshWithoutASettingIsAnInvalidParameter) {
  LogLines log;
  const Mesh grid = create(generated::grid(2));
  EXPECT_EQ(Wold_MeshRemesh(grid.get(), nullptr, nullptr), 4);
  EXPECT_EQ(log.only(), "Wold_MeshRemesh: remesh setting is null.");
  // A grid of 2 by 2 squares has 8 triangles, so the refused call left the mesh as it was.
  EXPECT_EQ(Wold_ValidFaceCount(grid.get()), 8);
}

TEST(CapsaOperations, RemeshBoundaryModes) {
  // Squares of 0.002: the default target length 0.001 splits them a few times.
  struct {
    // This pair stands in for the settings record through a cast, so the mode has to stay the
    // first 4-byte field.
    int32_t boundaryMode;
    // The values 77 and 1 would show up in the results if this field had any influence. The case
    // {1, 77} is compared with {1, 0} for that reason.
    int32_t ignored;
  } const cases[] = {{0, 0}, {1, 0}, {2, 0}, {1, 77}, {-5, 1}};
  std::vector<int> boundaryEdgeCounts;
  std::vector<unsigned> faceCounts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boundaryMode);
    const Mesh g = create(generated::grid(3));
    move(g.get(), 0, 0, 0, 0.002);
    const std::vector<CapsaVector3d> before = positions(g.get());
    const std::vector<int> rim = boundaryVerts(g.get());
    LogLines log;
    EXPECT_EQ(Wold_MeshRemesh(g.get(), reinterpret_cast<const CRemeshSetting*>(&c), nullptr), 0);
    EXPECT_EQ(log.size(), 0u);
    // Boundary vertices stay put in every mode.
    for (const int v : rim) EXPECT_TRUE(same(pos(g.get(), v), before[size_t(v)]));
    for (int e = 0; e < Wold_RawEdgeCount(g.get()); ++e)
      if (Wold_IsValidEdge(g.get(), e)) {
        const int h = 2 * e;
        // The longest edge at the start is the diagonal of a 0.002 square, about 0.00283.
        // Remeshing must not leave anything longer, and the small margin only absorbs rounding.
        EXPECT_LT(distance(Wold_HEOrgPos(g.get(), h), Wold_HEDestPos(g.get(), h)), 0.002 * std::sqrt(2.0) + 1e-9);
      }
    int boundaryEdges = 0;
    for (int e = 0; e < Wold_RawEdgeCount(g.get()); ++e) boundaryEdges += Wold_IsBoundaryEdge(g.get(), e);
    boundaryEdgeCounts.push_back(boundaryEdges);
    faceCounts.push_back(Wold_MeshInfo(g.get()).validFaceCount);
    // Three by three squares start with 18 triangles, so a larger count proves that the interior
    // was split even where the rim was not.
    EXPECT_GT(faceCounts.back(), 18u);
  }
  // Mode 1 alone may work on the edges along the rim; the rest of the record is never read.
  EXPECT_EQ(boundaryEdgeCounts[0], 12);
  EXPECT_GT(boundaryEdgeCounts[1], 12);
  EXPECT_EQ(boundaryEdgeCounts[2], 12);
  // The last case has mode -5, and its rim keeps the 12 edges of the plain grid, just as with mode
  // 0.
  EXPECT_EQ(boundaryEdgeCounts[4], 12);
  EXPECT_EQ(boundaryEdgeCounts[3], boundaryEdgeCounts[1]);
  EXPECT_EQ(faceCounts[3], faceCounts[1]);
  EXPECT_EQ(faceCounts[2], faceCounts[0]);
}

TEST(CapsaOperations, RelaxMovesAllFreeOrOnlyTargetVertices) {
  const Arrays sphere = generated::sphere(6, 8);
  // Six bands of eight give 5 * 8 + 2 = 42 vertices, so the listed ids are 0, 7 and 41: both ends
  // of the id range and one in between.
  const int n = int(sphere.coords.size() / 3);
  std::vector<int> ids = {0, 7, n - 1};
  const NativeArray list{ids.data(), int32_t(ids.size()), 4};
  // Ids are read by total byte count and not by element count: 1 * 8 bytes make two 4-byte ids.
  // The third id lies beyond those bytes, which is why this case expects only 0 and 7 to move.
  const NativeArray asPairs{ids.data(), 1, 8};  // two ids in one 8-byte element
  const struct {
    const char* name;
    void (*run)(void*, const NativeArray*);
    const NativeArray* ids;
    std::vector<int> moved;  // ids expected to move; empty: all but the listed
    bool listedMove;
  } cases[] = {
      {"all", [](void* h, const NativeArray*) { Wold_MeshRelax(h, 3, 0.5, nullptr); }, nullptr, {}, true},
      {"fixed", [](void* h, const NativeArray* a) { Wold_MeshRelaxWithFixed(h, 3, 0.5, a, nullptr); }, &list, {},
       false},
      {"target", [](void* h, const NativeArray* a) { Wold_MeshRelaxWithTarget(h, 3, 0.5, a, nullptr); }, &list,
       ids, true},
      {"target pairs", [](void* h, const NativeArray* a) { Wold_MeshRelaxWithTarget(h, 3, 0.5, a, nullptr); },
       &asPairs, {0, 7}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh m = create(sphere);
    const std::vector<CapsaVector3d> before = positions(m.get());
    c.run(m.get(), c.ids);
    for (int v = 0; v < n; ++v) {
      const bool listed = std::find(ids.begin(), ids.end(), v) != ids.end();
      // An empty moved list hands the decision to listedMove. For "all" that is true and every
      // vertex must move; for "fixed" it is false and only unlisted vertices may. The target cases
      // name their moving vertices directly, so a neighbour that drifts along fails too.
      const bool expectMove = c.moved.empty() ? !listed || c.listedMove
                                              : std::find(c.moved.begin(), c.moved.end(), v) != c.moved.end();
      EXPECT_EQ(!same(pos(m.get(), v), before[size_t(v)], 1e-9), expectMove) << v;
    }
  }
}

TEST(CapsaOperations, RelaxSkipsIdsOutsideTheMeshAndRefusesMalformedRecords) {
  const Mesh m = create(generated::sphere(6, 8));
  void* h = m.get();
  // With 42 vertices only id 3 is usable. The two negative ids and 100000 make up the three
  // skipped ones in the message, and the valid id must still be relaxed.
  std::vector<int> ids = {-1, 3, 100000, INT_MIN};
  const NativeArray list{ids.data(), 4, 4};
  LogLines log;
  std::vector<CapsaVector3d> before = positions(h);
  Wold_MeshRelaxWithTarget(h, 1, 0.5, &list, nullptr);
  EXPECT_EQ(log.only(), "Wold_MeshRelaxWithTarget: 3 vertex ids outside the mesh were skipped.");
  EXPECT_EQ(log.lines()[0].first, 3);
  for (int v = 0; v < Wold_RawVertexCount(h); ++v) EXPECT_EQ(!same(pos(h, v), before[size_t(v)]), v == 3) << v;

  // Nothing moves for a record that cannot be read as 4-byte ids.
  const struct {
    // The records break one rule each: 3 * 1 bytes is no multiple of a 4-byte id, -1 is a negative
    // count, and 0 is no element size. The logged text has to name the rule that was broken.
    NativeArray record;
    const char* check;
  } bad[] = {{{ids.data(), 3, 1}, "totalBytes % elementSize == 0"},
             {{ids.data(), -1, 4}, "input.count >= 0"},
             {{ids.data(), 1, 0}, "input.typeSize > 0"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.check);
    // Taken anew for each record, because the successful relaxation above has already moved vertex
    // 3. The comparison below uses a tolerance of 0.
    before = positions(h);
    log.clear();
    Wold_MeshRelaxWithFixed(h, 2, 0.5, &b.record, nullptr);
    EXPECT_EQ(log.only(), std::string("Wold_MeshRelaxWithFixed: array check failed: ") + b.check);
    for (int v = 0; v < Wold_RawVertexCount(h); ++v) EXPECT_TRUE(same(pos(h, v), before[size_t(v)], 0));
  }
  log.clear();
  Wold_MeshRelaxWithTarget(h, 2, 0.5, nullptr, nullptr);
  EXPECT_EQ(log.only(), "Wold_MeshRelaxWithTarget: vertex id array is null.");
}

TEST(CapsaOperations, HoleFillClosesACutHoleInEveryFillTypeAndMetric) {
  // Types 1 to 3 refine the patch with new vertices; type 3 smooths the
  // vertices around the hole as well. Type 0 and unknown types triangulate
  // without new vertices.
  const struct {
    // Types 9 and -1 are outside the known range and must behave like type 0, without refinement
    // or a moved rim. Both entry points and several metric values are spread over the table
    // instead of being tried in every combination.
    int fillType, metric;
    bool byHEdge, refined, movesRim;
  } cases[] = {{0, 0, true, false, false}, {1, 1, false, true, false}, {2, 2, true, true, false},
               {3, 9, false, true, true},  {9, 4, true, false, false},  {-1, -3, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fillType << " " << c.metric);
    const Mesh m = sphereWithHoles({40});
    // Vertex 41 is a neighbour of the deleted vertex 40 and so lies on the rim of the hole.
    const int he = holeHEdge(m.get(), 41);
    ASSERT_GE(he, 0);
    const int vertices = Wold_ValidVertexCount(m.get());
    const std::vector<CapsaVector3d> before = positions(m.get());
    LogLines log;
    // The edge variant receives only he / 2, so it has to find the open side of the edge by
    // itself. The half-edge variant is told the side directly.
    const int code = c.byHEdge ? Wold_HoleFillWithHEdge(m.get(), he, c.fillType, c.metric, nullptr)
                               : Wold_HoleFillWithEdge(m.get(), he / 2, c.fillType, c.metric, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(log.size(), 0u);  // an unknown metric or type is mapped, not reported
    EXPECT_EQ(Wold_MeshInfo(m.get()).closed, 1u);
    EXPECT_EQ(Wold_ValidVertexCount(m.get()) > vertices, c.refined);
    bool rimMoved = false;
    // The loop ends at the old raw count, so vertices appended by a refinement are not mistaken
    // for moved ones. The tolerance of 1e-12 lets only real smoothing count as movement.
    for (size_t v = 0; v < before.size(); ++v)
      rimMoved |= v != 40 && !same(pos(m.get(), int(v)), before[v], 1e-12);  // slot 40 is reused
    EXPECT_EQ(rimMoved, c.movesRim);
  }
}

// The corners and positions of every face after one fill of the hole at vertex 40.
std::vector<std::array<CapsaVector3d, 3>> filledFaces(int fillType, int metric) {
  const Mesh m = sphereWithHoles({40});
  EXPECT_EQ(Wold_HoleFillWithHEdge(m.get(), holeHEdge(m.get(), 56), fillType, metric, nullptr), 0);
  std::vector<std::array<CapsaVector3d, 3>> faces;
  for (int f = 0; f < Wold_RawFaceCount(m.get()); ++f) {
    if (!Wold_IsValidFace(m.get(), f)) continue;
    const CapsaIdTriple c = Wold_GetFaceVerts(m.get(), f);
    // Positions are copied because the mesh is freed on return. Faces are kept in slot order with
    // their corners in stored order, and the comparison that follows depends on both.
    faces.push_back({pos(m.get(), c.ids[0]), pos(m.get(), c.ids[1]), pos(m.get(), c.ids[2])});
  }
  return faces;
}

bool sameFaces(const std::vector<std::array<CapsaVector3d, 3>>& a, const std::vector<std::array<CapsaVector3d, 3>>& b) {
  if (a.size() != b.size()) return false;
  // Compares slot by slot and corner by corner with tolerance 0. It does not look for equal
  // triangles in another order, so it suits repeated runs on identically built meshes and nothing
  // looser.
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (!same(a[i][k], b[i][k], 0)) return false;
  return true;
}

TEST(CapsaOperations, HoleFillTakesAnUnknownMetricAsTheUniversalOne) {
  // On this hole the universal metric and the operator's own default (minimal
  // area) triangulate differently, so the mapping shows in the faces.
  for (const int fillType : {0, 3}) {
    SCOPED_TRACE(fillType);
    const auto universal = filledFaces(fillType, 0);
    // This guards the checks below. If both metrics gave the same faces, an unknown metric mapped
    // to the wrong one would go unnoticed.
    EXPECT_FALSE(sameFaces(universal, filledFaces(fillType, 2)));
    for (const int metric : {9, -1}) EXPECT_TRUE(sameFaces(filledFaces(fillType, metric), universal)) << metric;
  }
}

TEST(CapsaOperations, HoleFillTypeTwoSmoothsThePatchOfTypeOne) {
  std::vector<std::vector<CapsaVector3d>> patches;
  for (const int fillType : {1, 2}) {
    const Mesh m = sphereWithHoles({40});
    const int first = Wold_RawVertexCount(m.get());
    ASSERT_EQ(Wold_HoleFillWithEdge(m.get(), holeHEdge(m.get(), 41) / 2, fillType, 0, nullptr), 0);
    // The first new vertex may land in the freed slot 40, below the old raw count. Starting the
    // patch with that slot and then adding the appended ones collects the new vertices in a fixed
    // order for both types.
    std::vector<CapsaVector3d> patch = {pos(m.get(), 40)};
    for (int v = first; v < Wold_RawVertexCount(m.get()); ++v) patch.push_back(pos(m.get(), v));
    patches.push_back(patch);
  }
  // Equal sizes are required before the pairwise comparison, which would otherwise index past the
  // shorter patch.
  ASSERT_EQ(patches[0].size(), patches[1].size());  // the same refinement
  bool moved = false;
  for (size_t i = 0; i < patches[0].size(); ++i) moved |= !same(patches[0][i], patches[1][i], 1e-9);
  EXPECT_TRUE(moved);
}

TEST(CapsaOperations, HoleFillOfAnEdgeWithTwoFacesFailsWithItsStatusText) {
  const Mesh m = sphereWithHoles({40});
  // The edge between vertices 0 and 1 lies away from the hole at vertex 40, so it has a face on
  // both sides and cannot start a fill.
  const int interior = Wold_HalfEdgeFromOrgDest(m.get(), 0, 1);
  ASSERT_GE(interior, 0);
  LogLines log;
  const struct {
    const char* name;
    // The calls run while the table is being built, in the order written. INT_MAX is the hardest
    // edge id, since its half-edge number 2 * INT_MAX no longer fits an int; it must be refused
    // like the others.
    int code;
  } cases[] = {
      {"hedge", Wold_HoleFillWithHEdge(m.get(), interior, 0, 0, nullptr)},
      {"edge", Wold_HoleFillWithEdge(m.get(), interior / 2, 1, 0, nullptr)},
      {"far id", Wold_HoleFillWithEdge(m.get(), INT_MAX, 1, 0, nullptr)},
      {"stitch", Wold_StitchHoleFillWithEdge(m.get(), -1, -1, 0, 0, nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, 1000);
  }
  // The calls in the table have logged lines of their own. They are dropped so that the next call
  // can be checked for exactly its two lines and their order.
  log.clear();
  EXPECT_EQ(Wold_HoleFillWithEdge(m.get(), interior / 2, 0, 0, nullptr), 1000);
  ASSERT_EQ(log.size(), 2u);  // the operator's line, then the export's
  EXPECT_EQ(log.lines()[0].second, "MeshOperator failed: InvalidBoundary");
  EXPECT_EQ(log.lines()[1].second, "Hole filling failed: InvalidBoundary");
  // After all these refusals the hole at vertex 40 must still be open.
  EXPECT_EQ(Wold_MeshInfo(m.get()).closed, 0u);
}

TEST(CapsaOperations, StitchJoinsTwoHolesIntoOneClosedSurface) {
  for (const bool byHEdge : {true, false}) {
    SCOPED_TRACE(byHEdge);
    // Holes around a vertex of the second ring and one of the second-to-last ring.
    const Mesh m = sphereWithHoles({20, 120});
    const int a = holeHEdge(m.get(), 21), b = holeHEdge(m.get(), 121);
    ASSERT_TRUE(a >= 0 && b >= 0);
    const unsigned faces = Wold_MeshInfo(m.get()).validFaceCount;
    // The half-edge run uses fill type 1 and the edge run type 0, so one run may refine the tube
    // and the other may not.
    const int code = byHEdge ? Wold_StitchHoleFillWithHEdge(m.get(), a, b, 1, 0, nullptr)
                             : Wold_StitchHoleFillWithEdge(m.get(), a / 2, b / 2, 0, 0, nullptr);
    EXPECT_EQ(code, 0);
    const MeshInfo info = Wold_MeshInfo(m.get());
    EXPECT_EQ(info.closed, 1u);
    // A tube needs one triangle for each rim edge, 6 + 6 = 12 at the least. Refinement can add
    // more, so this is a lower bound; the closed flag above shows that neither hole was left over.
    EXPECT_GE(info.validFaceCount, faces + 12);  // a tube between the two six-edge holes
  }
}

TEST(CapsaOperations, DecimationPacksRemovedVerticesLowAndFacesHigh) {
  const struct {
    // The value means something different in each mode: faces to keep (0), faces to remove (2),
    // vertices to keep (1) or vertices to remove (3). Mode 2 thus leaves 1368 - 100 = 1268 faces.
    // Mode 5 leaves half, 684, whatever the value, which is why an absurd one is passed.
    int mode, value;
    unsigned keptFaces;  // 0: only compared with the removed counts
  } cases[] = {{0, 720, 720}, {2, 100, 1268}, {5, 999999, 684}, {1, 300, 0}, {3, 50, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Mesh m = create(generated::sphere(20, 36));  // 1368 faces, 686 vertices
    const MeshInfo before = Wold_MeshInfo(m.get());
    // The callback appends to a shared vector, so values from the previous case would break the
    // sorted check, which spans the whole vector.
    progressSeen.clear();
    const uint64_t removed = Wold_MeshDecimation(m.get(), c.mode, c.value, true, true, &recordProgress);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
    EXPECT_TRUE(progressSeen.front() >= 0 && progressSeen.back() <= 1);
    const MeshInfo after = Wold_MeshInfo(m.get());
    // Both removed counts share one 64-bit result, and the cast keeps the low half. Taking away
    // 100 faces and 50 vertices would give (100 << 32) | 50.
    EXPECT_EQ(uint32_t(removed), before.validVertexCount - after.validVertexCount);
    EXPECT_EQ(uint32_t(removed >> 32), before.validFaceCount - after.validFaceCount);
    if (c.keptFaces) {
      EXPECT_EQ(after.validFaceCount, c.keptFaces);
    }
    if (c.mode == 1) {
      EXPECT_EQ(after.validVertexCount, 300u);
    }
    if (c.mode == 3) {
      EXPECT_EQ(before.validVertexCount - after.validVertexCount, 50u);
    }
    EXPECT_EQ(after.closed, 1u);
  }
}

TEST(CapsaOperations, DecimationLeavesTheRimWhenToldTo) {
  const Mesh g = create(generated::grid(10));
  const std::vector<int> rim = boundaryVerts(g.get());
  const std::vector<CapsaVector3d> before = positions(g.get());
  // A grid of 10 by 10 squares has 200 triangles, so a target of 60 puts real pressure on the rim.
  // Only some reduction is demanded, since the protected rim limits what can be collapsed.
  const uint64_t removed = Wold_MeshDecimation(g.get(), 0, 60, false, false, nullptr);
  EXPECT_GT(uint32_t(removed >> 32), 0u);
  for (const int v : rim) {
    // Validity is checked besides the position, because coordinates read from a slot do not prove
    // that the vertex is still in use.
    EXPECT_TRUE(Wold_IsValidVertex(g.get(), v));
    EXPECT_TRUE(same(pos(g.get(), v), before[size_t(v)]));
  }
}

TEST(CapsaOperations, BooleanOfTwoSpheresAndItsFailures) {
  const Mesh a = create(generated::sphere(12, 24));
  const Mesh b = moved(a.get(), 1, 0.01, 0.02);  // off the grid of a's vertices
  const MeshInfo inA = Wold_MeshInfo(a.get());
  const struct {
    int operation;
    // The spheres cross in the plane x + 0.01y + 0.02z = 0.50025, on a circle of radius about
    // 0.866. Its slight tilt shifts x by up to 0.019, so a minus b (7) ends near 0.52 and b minus
    // a (6) begins near 0.48. The common part (5) reaches about 0.87 sideways.
    CapsaBox3d box;
  } cases[] = {{4, {{-1, -1, -1}, {2, 1.01, 1.02}}},  {-1, {{-1, -1, -1}, {2, 1.01, 1.02}}},
               {8, {{-1, -1, -1}, {2, 1.01, 1.02}}}, {7, {{-1, -1, -1}, {0.52, 1, 1}}},
               {6, {{0.48, -0.99, -0.98}, {2, 1.01, 1.02}}}, {5, {{0, -0.86, -0.85}, {1, 0.87, 0.87}}}};
  std::vector<unsigned> faces;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    LogLines log;
    const CapsaWithResult r = Wold_MeshBoolean(a.get(), b.get(), c.operation);
    ASSERT_EQ(r.code, 0);
    // Ownership is taken only after the code was checked, and before any expectation that could
    // fail, so the result is freed at the end of each case.
    const Mesh result(r.mesh);
    const MeshInfo info = Wold_MeshInfo(result.get());
    EXPECT_EQ(info.closed, 1u);
    faces.push_back(info.validFaceCount);
    // The sphere's rings reach only cos(pi / 24) of the radius at the seams.
    EXPECT_TRUE(sameBox(Wold_GetBounds(result.get()), c.box, 0.02));
  }
  EXPECT_EQ(faces[1], faces[0]);  // out-of-range operations are the union
  EXPECT_EQ(faces[2], faces[0]);
  EXPECT_EQ(Wold_MeshInfo(a.get()).validFaceCount, inA.validFaceCount);  // the inputs stay

  LogLines log;
  const Mesh cube = create(cubeArrays());
  // Coplanar face pairs are united; a block of two cubes that cross each
  // other in one mesh is refused.
  const Mesh besideIt = moved(cube.get(), 0.5, 0, 0);
  const CapsaWithResult coplanar = Wold_MeshBoolean(cube.get(), besideIt.get(), 4);
  ASSERT_EQ(coplanar.code, 0);
  EXPECT_EQ(Wold_MeshInfo(coplanar.mesh).closed, 1u);
  const Mesh united(coplanar.mesh);
  const Mesh block = create(cubeArrays());
  const Mesh crossing = moved(cube.get(), 0.37, 0.29, 0.5);
  const CAppendResult appended = Wold_MeshAppend(block.get(), crossing.get(), 0);
  takeInts(appended.vertexMap);
  takeInts(appended.faceMap);
  // With these offsets no face plane of the moved cube coincides with one of the block: in x they
  // lie at 0.61 and 1.61 against 0, 1, 0.37 and 1.37, and y and z differ in the same way. The
  // refusal therefore comes from the block crossing itself and not from coplanar faces.
  const Mesh across = moved(cube.get(), 0.61, 0.13, 0.21);
  log.clear();
  const CapsaWithResult failed = Wold_MeshBoolean(across.get(), block.get(), 4);
  EXPECT_TRUE(failed.mesh == nullptr && failed.code == 2);
  EXPECT_TRUE(log.contains("Mesh boolean failed: mesh A has self-intersection or coplanar plane with B"));
  log.clear();
  // A null operand gives code 1, distinct from code 2 for a boolean that was attempted and failed.
  // The mesh is null in both cases, so there is nothing to free.
  const CapsaWithResult none = Wold_MeshBoolean(cube.get(), nullptr, 4);
  EXPECT_TRUE(none.mesh == nullptr && none.code == 1);
  EXPECT_EQ(log.only(), "Wold_MeshBoolean: handle is null.");
}

TEST(CapsaOperations, AppendReportsWhereEverySourceSlotWent) {
  const Mesh target = create(cubeArrays());
  const Mesh source = moved(target.get(), 3, 0, 0);
  ASSERT_TRUE(Wold_DeleteFace(source.get(), 5, false));  // a free face slot maps to -1
  const CAppendResult r = Wold_MeshAppend(target.get(), source.get(), 0);
  const std::vector<int> verts = takeInts(r.vertexMap), faces = takeInts(r.faceMap);
  EXPECT_EQ(r.vertexMap.typeSize, 4);
  ASSERT_EQ(verts.size(), 8u);
  ASSERT_EQ(faces.size(), 12u);
  for (int i = 0; i < 8; ++i) {
    // The target already holds 8 vertices, so source vertex i lands at 8 + i. The position check
    // below proves that the map points at the right vertex and not merely at a new one.
    EXPECT_EQ(verts[size_t(i)], 8 + i);
    EXPECT_TRUE(same(pos(target.get(), verts[size_t(i)]), pos(source.get(), i)));
  }
  EXPECT_EQ(faces[5], -1);
  for (int i = 0; i < 12; ++i) {
    if (i != 5) {
      EXPECT_GE(faces[size_t(i)], 12);
    }
  }
  // The 12 faces of the target plus the 11 remaining in the source.
  EXPECT_EQ(Wold_ValidFaceCount(target.get()), 23);

  // Sharing vertices: an identical copy lands on the target's own vertices.
  const Mesh twin(Wold_MeshDeepCopy(source.get()));
  const CAppendResult sharing = Wold_MeshAppend(target.get(), twin.get(), 1);
  takeInts(sharing.faceMap);
  const std::vector<int> shared = takeInts(sharing.vertexMap);
  // The twin lies exactly on the part appended before, so its map has to repeat the earlier ids
  // instead of naming eight new vertices.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shared[size_t(i)], verts[size_t(i)]);

  LogLines log;
  // Appending a mesh to itself, an unknown mode and a null source all return empty records with
  // element size 0. There is nothing to release in them.
  for (const CAppendResult failed : {Wold_MeshAppend(target.get(), target.get(), 0),
                                     Wold_MeshAppend(target.get(), source.get(), 7),
                                     Wold_MeshAppend(target.get(), nullptr, 0)}) {
    EXPECT_TRUE(failed.vertexMap.data == nullptr && failed.vertexMap.count == 0 && failed.vertexMap.typeSize == 0);
    EXPECT_TRUE(failed.faceMap.data == nullptr && failed.faceMap.count == 0 && failed.faceMap.typeSize == 0);
  }
}

TEST(CapsaOperations, GeodesicShootingCrossesAFlatGridAlongItsLine) {
  const Mesh g = create(generated::grid(4));
  void* h = g.get();
  const double start[3] = {0.25, 0.6, 0}, alongX[3] = {1, 0, 0};
  const int face = Wold_ClosestFace(h, start);
  // The face must contain the start point, so it is looked up from the same coordinates first.
  const std::vector<CapsaVector3d> path = takePoints(Wold_MeshFindGeodesicShooting(h, face, start, alongX, 2.5));
  // From x = 0.25 to 2.75 at height 0.6 the walk crosses two vertical lines and three diagonals,
  // whichever way the diagonals run. Asking for three points leaves room for how crossings are
  // reported.
  ASSERT_GE(path.size(), 3u);  // x = 1 and x = 2 with the diagonals between
  double lastX = 0.25;
  for (const CapsaVector3d& p : path) {
    EXPECT_NEAR(p.y, 0.6, 1e-9);
    EXPECT_NEAR(p.z, 0, 1e-12);
    // lastX begins at the start's own x, so the first point must already lie beyond it: the path
    // does not include its starting point. Later points must advance strictly, which rules out
    // duplicates where two faces meet.
    EXPECT_GT(p.x, lastX);
    lastX = p.x;
  }
  // The requested length bounds the walk: 0.25 + 2.5 = 2.75.
  EXPECT_LE(lastX, 2.75 + 1e-9);

  LogLines log;
  const double none[3] = {0, 0, 0}, inf = INFINITY;
  const struct {
    const char* name;
    NativeArray result;
    size_t lines;
  } failures[] = {
      {"invalid face", Wold_MeshFindGeodesicShooting(h, 999, start, alongX, 1), 1},
      {"negative face", Wold_MeshFindGeodesicShooting(h, -1, start, alongX, 1), 1},
      {"no direction", Wold_MeshFindGeodesicShooting(h, face, start, none, 1), 1},
      {"endless", Wold_MeshFindGeodesicShooting(h, face, start, alongX, inf), 1},
      {"null start", Wold_MeshFindGeodesicShooting(h, face, nullptr, alongX, 1), 1},
  };
  size_t lines = 0;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    // A failed walk still reports the element size of a point, 24, unlike a failed append, whose
    // records are zero throughout.
    EXPECT_TRUE(f.result.data == nullptr && f.result.count == 0 && f.result.typeSize == 24);
    lines += f.lines;
  }
  EXPECT_EQ(log.size(), lines);
}

TEST(CapsaOperations, IntersectionLoopsOfTwoSpheresPlainAndTransformed) {
  const Mesh a = create(generated::sphere(16, 32));
  const CapsaVector3d shift{0.9, 0.13, 0.07};
  const Mesh b = moved(a.get(), shift.x, shift.y, shift.z);
  const auto loops = takeLoops(Wold_MeshIntersectionLoops(a.get(), b.get()));
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_GT(loops[0].size(), 16u);
  for (const CapsaVector3d& p : loops[0]) {
    // Facets lie slightly inside the unit sphere. With steps of pi / 16 the middle of an edge is
    // about 0.0048 too low and the middle of a quad about twice that, which the tolerance of 0.01
    // just covers.
    EXPECT_NEAR(distance(p, {0, 0, 0}), 1, 0.01);
    EXPECT_NEAR(distance(p, shift), 1, 0.01);
  }

  // The rows move the untouched copy exactly where b was moved.
  double rows[12];
  std::copy(std::begin(kIdentityRows), std::end(kIdentityRows), rows);
  // The same offsets that built b, written into the translation column. Only the second mesh is
  // affected by the rows, so the loops come out in the space of the first.
  rows[3] = shift.x, rows[7] = shift.y, rows[11] = shift.z;
  const Mesh c(Wold_MeshDeepCopy(a.get()));
  const auto viaRows = takeLoops(Wold_MeshIntersectionLoopsWithTrs(a.get(), c.get(),
                                                                    reinterpret_cast<const CTransformRows*>(rows)));
  ASSERT_EQ(viaRows.size(), 1u);
  EXPECT_TRUE(sameLoop(viaRows[0], loops[0], 1e-9));

  // The moved copy is a temporary that lives until the end of this full expression, so its handle
  // stays valid during the call, and the loops are copied out before it is freed.
  const auto apart = takeLoops(Wold_MeshIntersectionLoops(a.get(), moved(a.get(), 5, 0, 0).get()));
  EXPECT_TRUE(apart.empty());
  LogLines log;
  const VectorArrayOutputList none = Wold_MeshIntersectionLoopsWithTrs(a.get(), c.get(), nullptr);
  EXPECT_TRUE(none.items == nullptr && none.count == 0);
  EXPECT_EQ(log.only(), "Wold_MeshIntersectionLoopsWithTrs: transform is null.");
}

// Real dental data: a whole arch of crowns and two single teeth.
TEST(CapsaOperations, CleanAndDecimateARealArch) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Mesh arch = create(testdata::readObjArrays(path));
  ASSERT_EQ(Wold_MeshClean(arch.get(), nullptr), 0);
  const MeshInfo clean = Wold_MeshInfo(arch.get());
  EXPECT_EQ(clean.closed, 1u);
  EXPECT_EQ(takeLoops(Wold_GetBoundaryLoops(arch.get(), false)).size(), 0u);
  const uint64_t removed = Wold_MeshDecimation(arch.get(), 0, int(clean.validFaceCount / 2), true, true, nullptr);
  const MeshInfo half = Wold_MeshInfo(arch.get());
  // In a closed triangle mesh 3F = 2E, so the face count is even and the halving is exact.
  // Cleaning has to come first, because the checks need a closed surface to start from.
  EXPECT_EQ(half.validFaceCount, clean.validFaceCount / 2);
  EXPECT_EQ(uint32_t(removed >> 32), clean.validFaceCount - half.validFaceCount);
  EXPECT_EQ(uint32_t(removed), clean.validVertexCount - half.validVertexCount);
  EXPECT_EQ(half.closed, 1u);
}

TEST(CapsaOperations, UnionDifferenceAndLoopsOfTwoRealTeeth) {
  TESSEL_REQUIRE_DATA(path11, "dental/case0_tooth11.obj");
  const Mesh tooth = readTooth(path11);
  // The same crown half a millimetre over: the two overlap over most of their volume.
  const Mesh other = moved(tooth.get(), 1.5, 0.5, 0.7);
  const CapsaBox3d boxA = Wold_GetBounds(tooth.get()), boxB = Wold_GetBounds(other.get());

  const CapsaWithResult u = Wold_MeshBoolean(tooth.get(), other.get(), 4);
  ASSERT_EQ(u.code, 0);
  const Mesh united(u.mesh);
  EXPECT_EQ(Wold_MeshInfo(united.get()).closed, 1u);
  const CapsaBox3d boxU = Wold_GetBounds(united.get());
  EXPECT_TRUE(sameBox(boxU, {{std::min(boxA.min.x, boxB.min.x), std::min(boxA.min.y, boxB.min.y),
                              std::min(boxA.min.z, boxB.min.z)},
                             {std::max(boxA.max.x, boxB.max.x), std::max(boxA.max.y, boxB.max.y),
                              std::max(boxA.max.z, boxB.max.z)}},
                      1e-9));

  const CapsaWithResult d = Wold_MeshBoolean(tooth.get(), other.get(), 7);
  ASSERT_EQ(d.code, 0);
  const Mesh difference(d.mesh);
  EXPECT_EQ(Wold_MeshInfo(difference.get()).closed, 1u);
  const CapsaBox3d boxD = Wold_GetBounds(difference.get());
  // The other tooth was shifted towards positive x, y and z, so it cannot cover the points where
  // this one reaches its minimum. Those survive the subtraction and fix the lower corner, while
  // the upper corner may only shrink.
  EXPECT_TRUE(same(boxD.min, boxA.min, 1e-9));  // what is left lies inside a
  EXPECT_LE(boxD.max.x, boxA.max.x);

  const auto loops = takeLoops(Wold_MeshIntersectionLoops(tooth.get(), other.get()));
  ASSERT_FALSE(loops.empty());
  double rows[12];
  std::copy(std::begin(kIdentityRows), std::end(kIdentityRows), rows);
  rows[3] = 1.5, rows[7] = 0.5, rows[11] = 0.7;
  // The same handle serves as both operands. The rows must move the second one for the calculation
  // only; if they changed the mesh itself, both sides would shift together and the loops would
  // differ.
  const auto viaRows = takeLoops(Wold_MeshIntersectionLoopsWithTrs(tooth.get(), tooth.get(),
                                                                    reinterpret_cast<const CTransformRows*>(rows)));
  ASSERT_EQ(viaRows.size(), loops.size());
  // Loops are paired by index, so both calls must return them in the same order. Only the starting
  // point and the direction within a loop may differ.
  for (size_t k = 0; k < loops.size(); ++k) EXPECT_TRUE(sameLoop(viaRows[k], loops[k], 1e-9)) << k;
}

TEST(CapsaOperations, TeethApartUniteWholeAndSubtractNothing) {
  TESSEL_REQUIRE_DATA(path11, "dental/case0_tooth11.obj");
  TESSEL_REQUIRE_DATA(path16, "dental/case0_tooth16.obj");
  const Mesh incisor = readTooth(path11), molar = readTooth(path16);
  const int incisorFaces = Wold_ValidFaceCount(incisor.get()), molarFaces = Wold_ValidFaceCount(molar.get());
  EXPECT_EQ(takeLoops(Wold_MeshIntersectionLoops(incisor.get(), molar.get())).size(), 0u);
  const struct {
    // Without contact nothing is cut, so the counts are exact: the union keeps both teeth whole,
    // and each difference returns its first operand face for face, the incisor for 7 and the molar
    // for 6.
    int operation, faces;
  } cases[] = {{4, incisorFaces + molarFaces}, {7, incisorFaces}, {6, molarFaces}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const CapsaWithResult r = Wold_MeshBoolean(incisor.get(), molar.get(), c.operation);
    ASSERT_EQ(r.code, 0);
    const Mesh result(r.mesh);
    EXPECT_EQ(Wold_ValidFaceCount(result.get()), c.faces);
    EXPECT_EQ(Wold_MeshInfo(result.get()).closed, 1u);
  }
}

TEST(CapsaOperations, AppendAndShootOnARealTooth) {
  TESSEL_REQUIRE_DATA(path16, "dental/case0_tooth16.obj");
  const Mesh tooth = readTooth(path16);
  const Mesh target(Wold_CreateEmptyMesh());
  const CAppendResult r = Wold_MeshAppend(target.get(), tooth.get(), 0);
  const std::vector<int> verts = takeInts(r.vertexMap), faces = takeInts(r.faceMap);
  ASSERT_EQ(int(verts.size()), Wold_RawVertexCount(tooth.get()));
  ASSERT_EQ(int(faces.size()), Wold_RawFaceCount(tooth.get()));
  // An empty target has no ids in use, so the vertex map must be the identity. The face map is
  // checked only for its length, which covers the raw slots of the source.
  for (size_t i = 0; i < verts.size(); ++i) EXPECT_EQ(verts[i], int(i));
  EXPECT_EQ(Wold_ValidFaceCount(target.get()), Wold_ValidFaceCount(tooth.get()));

  // A 3 mm walk from the middle of a face, parallel to its first edge, stays on the crown.
  const CapsaIdTriple corners = Wold_GetFaceVerts(tooth.get(), 0);
  CapsaVector3d c[3];
  for (int k = 0; k < 3; ++k) c[k] = pos(tooth.get(), corners.ids[k]);
  // The average of the corners lies strictly inside the face, which avoids a start on an edge or a
  // corner, where the first face of the walk would be ambiguous.
  const double from[3] = {(c[0].x + c[1].x + c[2].x) / 3, (c[0].y + c[1].y + c[2].y) / 3,
                          (c[0].z + c[1].z + c[2].z) / 3};
  // The difference of two corners of face 0 lies in its plane but does not have unit length. The
  // walk's length is passed separately as 3.0.
  const double direction[3] = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
  const std::vector<CapsaVector3d> path =
      takePoints(Wold_MeshFindGeodesicShooting(tooth.get(), 0, from, direction, 3.0));
  ASSERT_FALSE(path.empty());
  for (const CapsaVector3d& p : path) {
    const double q[3] = {p.x, p.y, p.z};
    // Projecting a point that lies on the surface returns the point itself, so a tiny distance
    // proves that the path did not leave the tooth.
    EXPECT_LT(distance(Wold_ProjectedPoint(tooth.get(), q), p), 1e-9);
  }
}
