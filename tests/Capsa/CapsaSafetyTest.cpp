// Every export against null, destroyed and foreign handles, ids outside the
// mesh, null pointers and malformed array records: no crash, the export's
// failure value and exactly the expected number of log lines.
#include <climits>
#include <functional>
#include <stdexcept>

#include "FlatHost.h"

using namespace flathost;

namespace {

// The show overloads turn each kind of result into text, so that exports with different return
// types can share one table and one string comparison.
std::string show(int v) { return std::to_string(v); }
std::string show(bool v) { return v ? "true" : "false"; }
// Addresses differ between runs, so a pointer is reduced to whether it is set.
std::string show(void* p) { return p ? "handle" : "null"; }
// Prints six decimals, so zero reads 0.000000. Expected texts for vectors are therefore built with
// show as well, not typed by hand.
std::string show(double v) { return std::to_string(v); }
// This and the next overload are declared ahead of join because join calls show on nested records.
// The record types are not members of this unnamed namespace, so an overload declared after the
// template would not be found for them when it is instantiated.
std::string show(const CapsaVector3d& v);
std::string show(const NativeArray& a);
// Space-separated parts, appended in place (GCC 12 warns falsely on chains of +).
template <class... T>
std::string join(const T&... parts) {
  // The fold runs from left to right and puts a space before each part except the first, so
  // join(1, 2) gives "1 2".
  std::string s;
  ((s += (s.empty() ? "" : " "), s += show(parts)), ...);
  return s;
}
std::string show(const CapsaVector3d& v) { return join(v.x, v.y, v.z); }
std::string show(const CapsaBox3d& b) { return join(b.min, b.max); }
std::string show(const CapsaIdTriple& t) { return join(t.ids[0], t.ids[1], t.ids[2]); }
std::string show(const CapsaIdPair& p) { return join(p.ids[0], p.ids[1]); }
// Prints the flag as a word and then the given number of ids. The ids are read as one run of ints,
// so the record must hold at least that many directly after its flag.
template <class R>
std::string showFields(bool ok, const R& r, size_t ids) {
  // The ids start at byte 4, which means the flag together with its padding has to fill exactly
  // the first four bytes.
  const int* first = reinterpret_cast<const int*>(reinterpret_cast<const char*>(&r) + 4);
  std::string s = ok ? "ok" : "failed";
  for (size_t i = 0; i < ids; ++i) {
    s += ' ';
    s += show(first[i]);
  }
  return s;
}
// The number passed here and in the next three overloads must agree with the count of -1 entries
// in the matching failure text: seven for flip and divide, nine for split and collapse.
std::string show(const FlipEdgeResult& r) { return showFields(r.ok, r, 7); }
std::string show(const SplitEdgeResult& r) { return showFields(r.ok, r, 9); }
std::string show(const CollapseEdgeResult& r) { return showFields(r.ok, r, 9); }
std::string show(const DivideFaceResult& r) { return showFields(r.ok, r, 7); }
// Four fields are enough to recognise the zeroed failure value. Where the whole record matters,
// the tests compare its bytes instead.
std::string show(const MeshInfo& m) {
  return join(int(m.rawVertexCount), int(m.validFaceCount), int(m.closed), int(m.compact));
}
std::string show(const MeshInfoSimple& m) { return join(int(m.rawVertexCount), int(m.validFaceCount)); }
std::string show(const NativeMeshData& d) { return join(d.vertices.data, d.vertices.count, d.faces.data, d.faces.count); }
// The owner is part of the text, so a failed call that still handed out something to release would
// not match.
std::string show(const VectorArrayOutput& a) { return join(a.data, a.count, a.typeSize, a.owner); }
std::string show(const VectorArrayOutputList& l) { return join(static_cast<void*>(l.items), l.count); }
// An exact match for unsigned 64-bit values. Without it, the conversions to int, bool and double
// would rank equally and the call would be ambiguous.
std::string show(uint64_t v) { return std::to_string(v); }
std::string show(const NativeArray& a) { return join(a.data, a.count, a.typeSize); }
// Both maps go through the NativeArray overload, so an empty result reads as two groups, "null 0 0
// null 0 0".
std::string show(const CAppendResult& r) { return join(r.vertexMap, r.faceMap); }
std::string show(const CapsaWithResult& r) { return join(r.mesh, r.code); }

// One row of the handle table: an export, a way to run it on any handle, and the text of its
// failure value. The name is also the expected start of the log line. For example, the row for
// Wold_AddVertex expects "-1" and a line that begins with "Wold_AddVertex: ".
struct Call {
  const char* name;
  std::function<std::string(void*)> run;
  std::string failure;
};

// These strings are built in order of declaration when the program starts, so a constant copied
// from another one has to come after it.
const std::string kZero = show(CapsaVector3d{0, 0, 0});
const std::string kNoTriple = "-1 -1 -1";
const std::string kFlipFailed = "failed -1 -1 -1 -1 -1 -1 -1", kDivideFailed = kFlipFailed;
const std::string kSplitFailed = "failed -1 -1 -1 -1 -1 -1 -1 -1 -1", kCollapseFailed = kSplitFailed;
// An empty id array as text: no data, count 0, elements of 4 bytes and no owner.
const std::string kNoIds = "null 0 4 null";

// Shared by the rows and lambdas below, which can use these two without a capture because they
// have static storage. The matrix is the identity, so a transform by it would move nothing.
double point[3] = {0.25, 0.25, 0};
double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The name is taken from the spelling of the function, so it cannot drift from the call. The ##
// before the arguments drops the comma when a row has none. The lambda captures nothing, so extra
// arguments must be constants or objects with static storage.
#define CALL(fn, fail, ...) Call{#fn, [](void* h) { return show(fn(h, ##__VA_ARGS__)); }, fail}
// For exports without a result. The fixed text matches by definition, so such a row tests that the
// call returns and what it logs.
#define VOID_CALL(fn, ...) Call{#fn, [](void* h) { fn(h, ##__VA_ARGS__); return std::string("void"); }, "void"}

// Every export that takes a handle, with arguments that would be fine on a live mesh.
std::vector<Call> handleExports() {
  // These objects are static because the rows refer to them from lambdas without captures, and the
  // rows are run after this function has returned.
  static int faceIds[1] = {0};
  // A well-formed list with a single face id, so that nothing but the handle can be the reason for
  // a refusal.
  static NativeArray faceList{faceIds, 1, 4};
  // Left empty, unlike the list above. The expected line is still the one about the handle, which
  // shows that the handle is checked before the arrays.
  static RenderMeshArrays render{};
  static CapsaEdgePoint edgePoint{0, 0.5};
  static NativeArray vmap{}, fmap{};
  // Starts above the plane z = 0 and points straight down at it.
  static CapsaRay3d ray{{0, 0, 5}, {0, 0, -1}};
  static RaycastHitRecord hit{};
  static CRemeshSetting remesh{1};
  // Used by the last row only. In the rows below, failure is -1 for ids, 0 for counts, null for
  // new meshes and 1 for operations that report a code, so a new row needs the value of its own
  // export.
  static CTransformRows rows{};
  return {
      CALL(Wold_MeshDestroy, "false"),
      CALL(Wold_MeshDeepCopy, "null"),
      CALL(Wold_CreateMeshWithFaces, "null", &faceList),
      CALL(Wold_ExtractMeshData, "null 0 null 0"),
      CALL(Wold_AddVertex, "-1", point),
      CALL(Wold_AddFace, "-1", 0, 1, 2),
      VOID_CALL(Wold_SetVertexPosition, 0, point),
      CALL(Wold_DeleteVertex, "false", 0),
      CALL(Wold_DeleteEdge, "0", 0, false),
      CALL(Wold_DeleteFace, "false", 0, false),
      CALL(Wold_DeleteFaces, "0", &faceList, false),
      VOID_CALL(Wold_Transform, matrix),
      VOID_CALL(Wold_FlipMesh),
      VOID_CALL(Wold_ReverseFaceNormal),
      VOID_CALL(Wold_RemoveDuplicateVertices),
      VOID_CALL(Wold_Compact),
      VOID_CALL(Wold_CompactWithMap, &vmap, &fmap),
      CALL(Wold_FlipEdge, kFlipFailed, 0),
      CALL(Wold_SplitEdge, kSplitFailed, 0),
      CALL(Wold_CollapseEdge, kCollapseFailed, 0),
      CALL(Wold_SplitFace, kDivideFailed, 0),
      CALL(Wold_SplitFaceWithPosition, kDivideFailed, 0, point),
      CALL(Wold_MeshInfo, "0 0 0 0"),
      CALL(Wold_MeshInfoSimple, "0 0"),
      CALL(Wold_ShapeTime, "0"),
      CALL(Wold_GetBounds, show(CapsaBox3d{{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}})),
      CALL(Wold_IsCompact, "false"),
      CALL(Wold_RawVertexCount, "0"),
      CALL(Wold_RawEdgeCount, "0"),
      CALL(Wold_RawFaceCount, "0"),
      CALL(Wold_ValidVertexCount, "0"),
      CALL(Wold_ValidEdgeCount, "0"),
      CALL(Wold_ValidFaceCount, "0"),
      CALL(Wold_GetVertexPos, kZero, 0),
      CALL(Wold_GetVertexNormal, kZero, 0, true),
      CALL(Wold_GetFaceNormal, kZero, 0),
      CALL(Wold_GetFaceVerts, kNoTriple, 0),
      CALL(Wold_GetFaceEdges, kNoTriple, 0),
      CALL(Wold_GetFaceNeigborFaces, kNoTriple, 0),
      CALL(Wold_GetEdgeFaces, "-1 -1", 0),
      CALL(Wold_GetVertEdgeCount, "0", 0),
      CALL(Wold_GetVertEdgeWithIdx, "-1", 0, 0),
      CALL(Wold_HalfEdgeFromOrgDest, "-1", 0, 1),
      CALL(Wold_IsValidVertex, "false", 0),
      CALL(Wold_IsValidEdge, "false", 0),
      CALL(Wold_IsValidHEdge, "false", 0),
      CALL(Wold_IsValidFace, "false", 0),
      CALL(Wold_IsBoundaryVertex, "false", 0),
      CALL(Wold_IsBoundaryEdge, "false", 0),
      CALL(Wold_IsBoundaryHEdge, "false", 0),
      CALL(Wold_IsBoundaryFace, "false", 0),
      CALL(Wold_HalfEdgeFromOrgEdge, "-1", 0, 0),
      CALL(Wold_HalfEdgeFromFace, "-1", 0, 0),
      CALL(Wold_HalfEdgeFromFaceEdge, "-1", 0, 0),
      CALL(Wold_GetFaceHEdges, kNoTriple, 0),
      CALL(Wold_HEOrg, "-1", 0),
      CALL(Wold_HEDest, "-1", 0),
      CALL(Wold_HEOrgPos, kZero, 0),
      CALL(Wold_HEDestPos, kZero, 0),
      CALL(Wold_HENext, "-1", 0),
      CALL(Wold_HEPrev, "-1", 0),
      CALL(Wold_HENextOneRing, "-1", 0),
      CALL(Wold_HEPrevOneRing, "-1", 0),
      CALL(Wold_HELeft, "-1", 0),
      CALL(Wold_HERight, "-1", 0),
      CALL(Wold_MeshHEdgePoint, kZero, &edgePoint),
      CALL(Wold_GetPseudoNormal, kZero, 0, point),
      CALL(Wold_ClosestFace, "-1", point),
      CALL(Wold_ClosestVertex, "-1", point),
      CALL(Wold_ProjectedPoint, kZero, point),
      CALL(Wold_Raycast, "false", &ray, &hit, 10.0),
      CALL(Wold_RaycastBruteForce, "false", &ray, &hit, 10.0),
      CALL(Wold_FindDijkstraPath, kNoIds, 0, 1),
      CALL(Wold_GetBoundaryLoop, kNoIds, 0, false),
      CALL(Wold_GetBoundaryLoops, "null 0", false),
      CALL(Wold_FillRenderMeshData, "false", &render, 0, false),
      CALL(Wold_WriteMesh, "false", "/tmp/never.stl", true),
      CALL(Wold_WriteSTL, "false", "/tmp/never.stl", true),
      CALL(Wold_WriteOBJ, "false", "/tmp/never.obj", true),
      CALL(Wold_WritePLY, "false", "/tmp/never.ply", true),
      CALL(Wold_WriteVTM, "false", "/tmp/never.vtm", true),
      CALL(Wold_MeshClean, "1", nullptr),
      CALL(Wold_MeshRemesh, "1", &remesh, nullptr),
      VOID_CALL(Wold_MeshRelax, 1, 0.5, nullptr),
      VOID_CALL(Wold_MeshRelaxWithFixed, 1, 0.5, &faceList, nullptr),
      VOID_CALL(Wold_MeshRelaxWithTarget, 1, 0.5, &faceList, nullptr),
      CALL(Wold_HoleFillWithHEdge, "1", 0, 0, 0, nullptr),
      CALL(Wold_HoleFillWithEdge, "1", 0, 0, 0, nullptr),
      CALL(Wold_StitchHoleFillWithHEdge, "1", 0, 2, 0, 0, nullptr),
      CALL(Wold_StitchHoleFillWithEdge, "1", 0, 1, 0, 0, nullptr),
      CALL(Wold_MeshDecimation, "0", 0, 10, true, true, nullptr),
      CALL(Wold_MeshBoolean, "null 1", nullptr, 4),
      CALL(Wold_MeshAppend, "null 0 0 null 0 0", nullptr, 0),
      CALL(Wold_MeshFindGeodesicShooting, "null 0 24", 0, point, point, 1.0),
      CALL(Wold_MeshIntersectionLoops, "null 0", nullptr),
      CALL(Wold_MeshIntersectionLoopsWithTrs, "null 0", nullptr, &rows),
  };
}

// Runs the whole table on one bad handle and compares both the returned text and the complete log
// line. The handle must not belong to a live mesh, because the first row would destroy it and
// later rows would edit it.
void expectFailsWithOneLine(void* handle, const std::string& text) {
  // Collects the lines for as long as this function runs.
  LogLines log;
  for (const Call& c : handleExports()) {
    SCOPED_TRACE(c.name);
    // Without this, lines from the previous row would be counted against the current one.
    log.clear();
    EXPECT_EQ(c.run(handle), c.failure);
    // With a null handle, the row for Wold_HENext must log exactly "Wold_HENext: handle is null."
    EXPECT_EQ(log.only(), std::string(c.name) + ": " + text);
  }
}

}  // namespace

TEST(CapsaSafety, NullHandlesAreAnsweredWithTheFailureValue) { expectFailsWithOneLine(nullptr, "handle is null."); }

TEST(CapsaSafety, DestroyedAndForeignHandlesAreRecognised) {
  // The pointer value is kept after the mesh is gone. The calls have to recognise it as dead from
  // the value, since the memory behind it may already be released.
  void* stale = Wold_CreateEmptyMesh();
  ASSERT_TRUE(Wold_MeshDestroy(stale));
  // No mesh is created between the destruction and these calls. A new one might receive the same
  // address and turn the stale handle into a live one.
  expectFailsWithOneLine(stale, "handle is unknown or already destroyed.");
  // Readable memory that was never a mesh. It must get the same answer as the stale handle, so
  // being readable is not enough to be accepted.
  double notAMesh[8] = {};
  expectFailsWithOneLine(notAMesh, "handle is unknown or already destroyed.");
}

// Here the handle is good and the id is the bad argument. Each export is called with several ids
// outside the mesh, and both its answer and its number of log lines are checked.
TEST(CapsaSafety, IdsOutsideTheMeshGetTheCheckedAnswers) {
  LogLines log;
  const Mesh grid = create(generated::grid(2));
  void* h = grid.get();
  // Taken before any refused call, for the comparison at the end of the test.
  const MeshInfo before = Wold_MeshInfo(h);
  const struct {
    const char* name;
    // Takes the id to try. The lambdas copy the raw handle, not the Mesh, so grid has to stay
    // alive until the loop is done.
    std::function<std::string(int)> run;
    std::string failure;
    size_t lines;  // 0 where the export defines its answer to an invalid id
  } cases[] = {
      {"Wold_GetVertexPos", [h](int id) { return show(Wold_GetVertexPos(h, id)); }, kZero, 0},
      {"Wold_GetVertexNormal", [h](int id) { return show(Wold_GetVertexNormal(h, id, false)); }, kZero, 0},
      {"Wold_GetFaceNormal", [h](int id) { return show(Wold_GetFaceNormal(h, id)); }, kZero, 0},
      {"Wold_GetFaceVerts", [h](int id) { return show(Wold_GetFaceVerts(h, id)); }, kNoTriple, 0},
      {"Wold_GetFaceEdges", [h](int id) { return show(Wold_GetFaceEdges(h, id)); }, kNoTriple, 0},
      {"Wold_GetFaceNeigborFaces", [h](int id) { return show(Wold_GetFaceNeigborFaces(h, id)); }, kNoTriple, 0},
      {"Wold_GetEdgeFaces", [h](int id) { return show(Wold_GetEdgeFaces(h, id)); }, "-1 -1", 0},
      {"Wold_GetVertEdgeCount", [h](int id) { return show(Wold_GetVertEdgeCount(h, id)); }, "0", 0},
      {"Wold_GetVertEdgeWithIdx", [h](int id) { return show(Wold_GetVertEdgeWithIdx(h, id, id)); }, "-1", 0},
      {"Wold_HalfEdgeFromOrgDest", [h](int id) { return show(Wold_HalfEdgeFromOrgDest(h, id, 4)); }, "-1", 0},
      {"Wold_IsValidVertex", [h](int id) { return show(Wold_IsValidVertex(h, id)); }, "false", 0},
      {"Wold_IsValidEdge", [h](int id) { return show(Wold_IsValidEdge(h, id)); }, "false", 0},
      {"Wold_IsValidHEdge", [h](int id) { return show(Wold_IsValidHEdge(h, id)); }, "false", 0},
      {"Wold_IsValidFace", [h](int id) { return show(Wold_IsValidFace(h, id)); }, "false", 0},
      {"Wold_IsBoundaryVertex", [h](int id) { return show(Wold_IsBoundaryVertex(h, id)); }, "false", 0},
      {"Wold_IsBoundaryEdge", [h](int id) { return show(Wold_IsBoundaryEdge(h, id)); }, "false", 0},
      {"Wold_IsBoundaryHEdge", [h](int id) { return show(Wold_IsBoundaryHEdge(h, id)); }, "false", 0},
      {"Wold_IsBoundaryFace", [h](int id) { return show(Wold_IsBoundaryFace(h, id)); }, "false", 0},
      {"Wold_AddFace", [h](int id) { return show(Wold_AddFace(h, 0, 1, id)); }, "-1", 0},
      {"Wold_SetVertexPosition", [h](int id) { Wold_SetVertexPosition(h, id, point); return std::string("void"); },
       "void", 0},
      {"Wold_GetBoundaryLoop", [h](int id) { return show(Wold_GetBoundaryLoop(h, id, true)); }, kNoIds, 0},
      {"Wold_GetPseudoNormal", [h](int id) { return show(Wold_GetPseudoNormal(h, id, point)); }, kZero, 0},
      {"Wold_FindDijkstraPath", [h](int id) { return show(Wold_FindDijkstraPath(h, id, 4)); }, kNoIds, 1},
      {"Wold_DeleteVertex", [h](int id) { return show(Wold_DeleteVertex(h, id)); }, "false", 1},
      {"Wold_DeleteEdge", [h](int id) { return show(Wold_DeleteEdge(h, id, false)); }, "0", 1},
      {"Wold_DeleteFace", [h](int id) { return show(Wold_DeleteFace(h, id, false)); }, "false", 1},
      {"Wold_FlipEdge", [h](int id) { return show(Wold_FlipEdge(h, id)); }, kFlipFailed, 1},
      {"Wold_SplitEdge", [h](int id) { return show(Wold_SplitEdge(h, id)); }, kSplitFailed, 1},
      {"Wold_CollapseEdge", [h](int id) { return show(Wold_CollapseEdge(h, id)); }, kCollapseFailed, 1},
      {"Wold_SplitFace", [h](int id) { return show(Wold_SplitFace(h, id)); }, kDivideFailed, 1},
      {"Wold_SplitFaceWithPosition", [h](int id) { return show(Wold_SplitFaceWithPosition(h, id, point)); },
       kDivideFailed, 1},
      {"Wold_HalfEdgeFromOrgEdge", [h](int id) { return show(Wold_HalfEdgeFromOrgEdge(h, 0, id)); }, "-1", 1},
      {"Wold_HalfEdgeFromFace", [h](int id) { return show(Wold_HalfEdgeFromFace(h, id, 0)); }, "-1", 1},
      {"Wold_HalfEdgeFromFaceEdge", [h](int id) { return show(Wold_HalfEdgeFromFaceEdge(h, id, 0)); }, "-1", 1},
      {"Wold_HEOrg", [h](int id) { return show(Wold_HEOrg(h, id)); }, "-1", 1},
      {"Wold_HEDest", [h](int id) { return show(Wold_HEDest(h, id)); }, "-1", 1},
      {"Wold_HEOrgPos", [h](int id) { return show(Wold_HEOrgPos(h, id)); }, kZero, 1},
      {"Wold_HEDestPos", [h](int id) { return show(Wold_HEDestPos(h, id)); }, kZero, 1},
      {"Wold_HENext", [h](int id) { return show(Wold_HENext(h, id)); }, "-1", 1},
      {"Wold_HEPrev", [h](int id) { return show(Wold_HEPrev(h, id)); }, "-1", 1},
      {"Wold_HENextOneRing", [h](int id) { return show(Wold_HENextOneRing(h, id)); }, "-1", 1},
      {"Wold_HEPrevOneRing", [h](int id) { return show(Wold_HEPrevOneRing(h, id)); }, "-1", 1},
      {"Wold_HELeft", [h](int id) { return show(Wold_HELeft(h, id)); }, "-1", 1},
      {"Wold_HERight", [h](int id) { return show(Wold_HERight(h, id)); }, "-1", 1},
      {"Wold_MeshHEdgePoint",
       [h](int id) {
         // The position along the edge is valid, which leaves the half-edge id as the sole reason
         // for refusal.
         const CapsaEdgePoint p{id, 0.5};
         return show(Wold_MeshHEdgePoint(h, &p));
       },
       kZero, 1},
  };
  // The grid has 9 vertices, 16 edges, 32 half-edges and 8 faces, so 1000 is past the end for each
  // kind of id. The two extremes catch arithmetic done before the range check, because doubling
  // either of them overflows an int.
  for (const auto& c : cases)
    for (const int id : {-1, INT_MIN, 1000, INT_MAX}) {
      // Adds the id to the trace, since one row runs with four of them.
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(id));
      log.clear();
      EXPECT_EQ(c.run(id), c.failure);
      EXPECT_EQ(log.size(), c.lines);
      if (c.lines) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The rest of the message is left open because it may differ between exports.
        EXPECT_EQ(log.only().rfind(std::string(c.name) + ": ", 0), 0u) << log.only();
      }
    }
  // The negative corner of Wold_GetFaceHEdges is its "no face" answer; others are faults.
  log.clear();
  EXPECT_EQ(show(Wold_GetFaceHEdges(h, -3)), kNoTriple);
  EXPECT_EQ(log.size(), 0u);
  // The answer is the same as for -3, but an id past the end is logged. That difference is why
  // this export has no row in the table, where one line count applies to negative and large ids
  // alike.
  EXPECT_EQ(show(Wold_GetFaceHEdges(h, 1000)), kNoTriple);
  EXPECT_EQ(log.size(), 1u);
  // Refused edits such as Wold_AddFace or Wold_DeleteEdge must not have changed a count or a flag
  // in the summary.
  const MeshInfo after = Wold_MeshInfo(h);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// The handle is good here, and each row spoils one other argument. Rows for calls without a result
// read back the data that the call could have changed.
TEST(CapsaSafety, NullPointersAndMalformedArrays) {
  LogLines log;
  const Mesh grid = create(generated::grid(2));
  void* h = grid.get();
  int ids[3] = {0, 1, 2};
  // Plays two parts: the data of the ragged array, and the target of copies that must be refused.
  // It starts as zeros, so any copied byte other than zero would show in raw[0].
  char raw[64] = {};
  // Each of the first three breaks one rule: an element size of 0, a negative count, and 3 * 3 = 9
  // bytes, which leave a remainder of 1 when divided into 4-byte ints. The last one has the same
  // ids in a correct record.
  NativeArray zeroType{ids, 3, 0}, negative{ids, -3, 4}, ragged{raw, 3, 3}, fine{ids, 3, 4};
  // Both start empty. If either map pointer is null, the other record must stay empty too, so a
  // refused call does not fill half of the output.
  NativeArray vmap{}, fmap{};
  const struct {
    const char* what;
    // The lambdas capture by reference, so the arrays and records above must outlive the table.
    std::function<std::string()> run;
    std::string failure;
  } cases[] = {
      {"faces null", [&] { return show(Wold_CreateMeshWithFaces(h, nullptr)); }, "null"},
      {"faces typeSize 0", [&] { return show(Wold_CreateMeshWithFaces(h, &zeroType)); }, "null"},
      {"faces count < 0", [&] { return show(Wold_DeleteFaces(h, &negative, false)); }, "0"},
      {"faces not whole ints", [&] { return show(Wold_DeleteFaces(h, &ragged, false)); }, "0"},
      {"delete list null", [&] { return show(Wold_DeleteFaces(h, nullptr, false)); }, "0"},
      {"vertex map null", [&] { Wold_CompactWithMap(h, nullptr, &fmap); return show(fmap.data); }, "null"},
      {"face map null", [&] { Wold_CompactWithMap(h, &vmap, nullptr); return show(vmap.data); }, "null"},
      {"position null", [&] { return show(Wold_AddVertex(h, nullptr)); }, "-1"},
      {"move without position", [&] { Wold_SetVertexPosition(h, 0, nullptr); return show(pos(h, 0)); }, kZero},
      {"matrix null", [&] { Wold_Transform(h, nullptr); return show(pos(h, 4)); }, show(CapsaVector3d{1, 1, 0})},
      {"split point null", [&] { return show(Wold_SplitFaceWithPosition(h, 0, nullptr)); }, kDivideFailed},
      {"edge point null", [&] { return show(Wold_MeshHEdgePoint(h, nullptr)); }, kZero},
      {"pseudonormal point null", [&] { return show(Wold_GetPseudoNormal(h, 0, nullptr)); }, kZero},
      {"closest face of null", [&] { return show(Wold_ClosestFace(h, nullptr)); }, "-1"},
      {"closest vertex of null", [&] { return show(Wold_ClosestVertex(h, nullptr)); }, "-1"},
      {"projection of null", [&] { return show(Wold_ProjectedPoint(h, nullptr)); }, kZero},
      {"ray null", [&] { RaycastHitRecord r{}; return show(Wold_Raycast(h, nullptr, &r, 1)); }, "false"},
      {"hit record null", [&] { CapsaRay3d r{{0.5, 0.5, 1}, {0, 0, -1}}; return show(Wold_RaycastBruteForce(h, &r, nullptr, 5)); }, "false"},
      {"render arrays null", [&] { return show(Wold_FillRenderMeshData(h, nullptr, 0, false)); }, "false"},
      {"render mode 4", [&] { RenderMeshArrays r{}; return show(Wold_FillRenderMeshData(h, &r, 4, false)); }, "false"},
      {"mesh data null", [] { return show(Wold_CreateMesh3(nullptr)); }, "null"},
      {"release null", [] { Wold_ReleaseVectorArrayOutput(nullptr); return std::string("void"); }, "void"},
      {"copy from null", [&] { Wold_MemCpy(nullptr, raw, 4, 1); return show(int(raw[0])); }, "0"},
      {"copy a negative count", [&] { Wold_MemCpy(ids, raw, -1, 4); return show(int(raw[0])); }, "0"},
      {"allocate a negative count", [] { return show(Wold_ArrayAllocate(-1, 4)); }, "null"},
      {"allocate typeSize 0", [] { return show(Wold_ArrayAllocate(4, 0)); }, "null"},
      {"read a null path", [] { return show(Wold_ReadVTM(nullptr)); }, "null"},
  };
  // The rows run in order on the same grid. A refused call that did change the mesh could
  // therefore also upset a later row, such as the one that expects vertex 4 still at (1, 1, 0).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    EXPECT_EQ(c.run(), c.failure);
    // Rows that read a position back rely on that lookup being silent, so the single line belongs
    // to the refused call.
    EXPECT_EQ(log.size(), 1u) << log.only();
  }
  // The line names the check that failed.
  const struct {
    // Pairs a broken array with the condition that has to appear in the message.
    NativeArray* array;
    const char* check;
  } named[] = {{&zeroType, "input.typeSize > 0"}, {&negative, "input.count >= 0"},
               {&ragged, "totalBytes % elementSize == 0"}};
  for (const auto& n : named) {
    log.clear();
    // The same export is used for all three arrays, so the lines can differ only in the condition
    // at the end.
    EXPECT_EQ(Wold_DeleteFaces(h, n.array, false), 0);
    EXPECT_EQ(log.only(), std::string("Wold_DeleteFaces: array check failed: ") + n.check);
  }
  // All eight faces are still there, so none of the refused deletions removed a part of its list
  // before failing.
  EXPECT_EQ(Wold_ValidFaceCount(h), 8);
  log.clear();
  // The same three ids in a correct record are accepted, which ties the earlier refusals to the
  // record and not to the ids. Faces 0, 1 and 2 go, and the return value counts them.
  EXPECT_EQ(Wold_DeleteFaces(h, &fine, false), 3);
  EXPECT_EQ(log.size(), 0u);
}

TEST(CapsaSafety, ArraysAreReleasedOnceAndCopiedAsAsked) {
  const Mesh grid = create(generated::grid(2));
  // The half-edge from 0 to 1 is the inner side of the bottom edge, with a face on its left, and
  // the loop is still found from there.
  VectorArrayOutput loop = Wold_GetBoundaryLoop(grid.get(), Wold_HalfEdgeFromOrgDest(grid.get(), 0, 1), true);
  // All nine grid vertices except the centre lie on the rim, which gives 8.
  ASSERT_EQ(loop.count, 8);
  Wold_ReleaseVectorArrayOutput(&loop);
  // The release clears the caller's record, including the owner and the release function. That is
  // what makes the repeated call below harmless.
  EXPECT_TRUE(loop.data == nullptr && loop.count == 0 && loop.owner == nullptr && loop.release == nullptr);
  Wold_ReleaseVectorArrayOutput(&loop);  // a second release does nothing

  // Starts here, so the count of zero at the end speaks for the memory functions alone and not for
  // the two releases above.
  LogLines log;
  // Four elements of 4 bytes. The block belongs to the caller until it goes back through
  // Wold_ArrayDestroy.
  int* block = static_cast<int*>(Wold_ArrayAllocate(4, 4));
  ASSERT_NE(block, nullptr);
  const int source[4] = {1, 2, 3, 4};
  // The source comes first and the destination second, the reverse of the standard memcpy.
  Wold_MemCpy(source, block, 4, 4);
  EXPECT_EQ(block[3], 4);
  Wold_MemCpy(source, block, 0, 4);  // nothing to copy, nothing to say
  Wold_MemCpy(block, block + 1, 3, 4);  // overlapping blocks
  // Elements 0 to 2 move to 1 to 3. A plain forward copy would read values it had just overwritten
  // and give 1 1 1 1, so the result 1 1 2 3 needs the behaviour of memmove.
  EXPECT_TRUE(block[0] == 1 && block[1] == 1 && block[2] == 2 && block[3] == 3);
  Wold_ArrayDestroy(block);
  // Passing null is allowed and logs nothing.
  Wold_ArrayDestroy(nullptr);
  EXPECT_EQ(log.size(), 0u);
}

namespace {
// A C++ host whose log callback throws: the exception must stay inside the library.
void throwingLog(int, CString) { throw std::runtime_error("host callback failed"); }
}  // namespace

TEST(CapsaSafety, ExceptionsNeverLeaveAnExport) {
  // Installed directly and not through LogLines, so that the exception is thrown while the export
  // is writing its log line.
  Wold_SetInterceptLogCallback(&throwingLog);
  EXPECT_EQ(Wold_ReadSTL(""), nullptr);
  // A null handle is certain to be logged, so the callback throws here. The export must still
  // return its normal failure value.
  EXPECT_FALSE(Wold_MeshDestroy(nullptr));
  // The callback is global to the process, so leaving it installed would make later tests throw
  // whenever something is logged.
  Wold_SetInterceptLogCallback(nullptr);
}
