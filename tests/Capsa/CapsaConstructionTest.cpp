/*
 * Builds meshes from raw arrays through the exported constructors and reads them back as compact
 * arrays. An array travels as a pointer, an element count and an element size in bytes, and each
 * constructor accepts one pair of sizes. Wrong sizes, empty arrays and impossible counts give null
 * and one logged line, whereas a single bad triangle is dropped and the rest is built. Extracted
 * arrays belong to the caller, who frees each with Wold_ArrayDestroy.
 */
#include <climits>
#include <cstring>

#include "FlatHost.h"

using namespace flathost;

namespace {

using CreateFn = void* (*)(const NativeMeshData*);

// One constructor and what it expects. The sizes are bytes per element: 24 is three doubles, 12
// three floats or three ints, 8 one double, 4 one float or one int.
struct Form {
  const char* name;
  CreateFn create;
  int vertexSize;
  int faceSize;
  const char* typeMessage;
};

// Four vertex layouts times two face layouts. The tests derive their input from the sizes in a
// row, so a row must agree with its constructor's signature and message.
const Form kForms[] = {
    {"Wold_CreateMesh1", Wold_CreateMesh1, 24, 12, "Expected vertices of type Vector3d and faces of type Vector3i."},
    {"Wold_CreateMesh2", Wold_CreateMesh2, 24, 4, "Expected vertices of type Vector3d and faces of type int."},
    {"Wold_CreateMesh3", Wold_CreateMesh3, 12, 12, "Expected vertices of type Vector3f and faces of type Vector3i."},
    {"Wold_CreateMesh4", Wold_CreateMesh4, 12, 4, "Expected vertices of type Vector3f and faces of type int."},
    {"Wold_CreateMesh5", Wold_CreateMesh5, 8, 12, "Expected vertices of type double and faces of type Vector3i."},
    {"Wold_CreateMesh6", Wold_CreateMesh6, 8, 4, "Expected vertices of type double and faces of type int."},
    {"Wold_CreateMesh7", Wold_CreateMesh7, 4, 12, "Expected vertices of type float and faces of type Vector3i."},
    {"Wold_CreateMesh8", Wold_CreateMesh8, 4, 4, "Expected vertices of type float and faces of type int."},
};

// The cube's arrays in the element types of one form.
struct FormData {
  std::vector<double> doubles;
  std::vector<float> floats;
  std::vector<int> indices;
  // Points into the vectors above, so it is valid only while they live and keep their buffers.
  // Copying a FormData would leave the copy pointing at the source's arrays.
  NativeMeshData data{};
};

FormData cubeIn(const Form& f) {
  FormData d;
  const Arrays a = cubeArrays();
  d.doubles = a.coords;
  d.floats.assign(a.coords.begin(), a.coords.end());
  d.indices = a.indices;
  // Sizes 12 and 4 are the float layouts, 24 and 8 the double ones.
  const bool floats = f.vertexSize == 12 || f.vertexSize == 4;
  void* vertices = floats ? static_cast<void*>(d.floats.data()) : static_cast<void*>(d.doubles.data());
  // The count is in elements, not numbers: the same 24 coordinates are 8 vectors or 24 scalars,
  // and the same 36 indices are 12 triples or 36 ints.
  const int vertexCount = f.vertexSize >= 12 ? 8 : 24;
  const int faceCount = f.faceSize == 12 ? 12 : 36;
  d.data = {{vertices, vertexCount, f.vertexSize}, {d.indices.data(), faceCount, f.faceSize}};
  // Returned in place or moved, and a moved vector keeps its buffer, so the pointers in data stay
  // good.
  return d;
}

}  // namespace

TEST(CapsaConstruction, EveryArrayFormBuildsTheCubeAndNamesItsTypes) {
  LogLines log;
  const Arrays cube = cubeArrays();
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    FormData d = cubeIn(f);
    const Mesh m(f.create(&d.data));
    ASSERT_TRUE(m);
    const MeshInfo info = Wold_MeshInfo(m.get());
    EXPECT_EQ(info.validVertexCount, 8u);
    // Twelve triangles have 36 sides and each edge is shared by two, which gives 18; 8 - 18 + 12 =
    // 2, as for any closed surface without holes through it.
    EXPECT_EQ(info.validEdgeCount, 18u);
    EXPECT_EQ(info.validFaceCount, 12u);
    EXPECT_EQ(info.closed, 1u);
    for (int v = 0; v < 8; ++v)
      EXPECT_TRUE(same(pos(m.get(), v), {cube.coords[3 * v], cube.coords[3 * v + 1], cube.coords[3 * v + 2]}));
    EXPECT_EQ(log.size(), 0u);

    // Each wrong size, of the vertices or of the faces, gives the form's own line at debug level.
    for (const bool wrongVertices : {true, false}) {
      // 16 is no form's vertex size. 8 is a valid vertex size but no form's face size, so a check
      // that mixed up the two roles would show here.
      FormData bad = cubeIn(f);
      (wrongVertices ? bad.data.vertices : bad.data.faces).typeSize = wrongVertices ? 16 : 8;
      log.clear();
      EXPECT_EQ(f.create(&bad.data), nullptr);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log.lines()[0].first, 1);
      EXPECT_EQ(log.only(), std::string(f.name) + ": Invalid type size. " + f.typeMessage);
    }
    // The element sizes stay right, so the call gets past the size check and reaches the one for
    // emptiness.
    FormData empty = cubeIn(f);
    empty.data.faces.count = 0;
    log.clear();
    EXPECT_EQ(f.create(&empty.data), nullptr);
    EXPECT_EQ(log.only(), std::string(f.name) + ": Vertex or face data is empty.");
    log.clear();
  }
}

TEST(CapsaConstruction, CountsThatAreNoWholeTrianglesAndCornersOutOfRange) {
  std::vector<double> coords(12, 0.0);
  // Puts one nonzero number in each point: (1,0,0), (0,2,0), (0,0,3) and (4,0,0), so no two
  // coincide.
  for (int i = 0; i < 4; ++i) coords[3 * i + (i % 3)] = 1.0 + i;
  // Seven indices are two triangles and one left over. The whole list is turned down, not just the
  // last index, and the outcome is an empty mesh instead of null.
  std::vector<int> seven = {0, 1, 2, 0, 2, 3, 1};
  NativeMeshData d{{coords.data(), 4, 24}, {seven.data(), 7, 4}};
  const Mesh notWhole(Wold_CreateMesh2(&d));
  ASSERT_TRUE(notWhole);  // a handle on an empty mesh
  EXPECT_EQ(Wold_RawVertexCount(notWhole.get()), 0);

  std::vector<int> three = {0, 1, 2};
  // Scalar form: the count 9 means three points, so the fourth point in coords is not part of this
  // mesh.
  d = {{coords.data(), 9, 8}, {three.data(), 3, 4}};  // nine doubles, one triangle
  const Mesh one(Wold_CreateMesh6(&d));
  EXPECT_EQ(Wold_ValidFaceCount(one.get()), 1);

  // Four vertices allow the indices 0 to 3, so the middle triangle (0, 2, 4) goes and the other
  // two stay.
  std::vector<int> outside = {0, 1, 2, 0, 2, 4, 0, 3, 1};  // 4 is the vertex count
  d = {{coords.data(), 4, 24}, {outside.data(), 3, 12}};
  const Mesh dropped(Wold_CreateMesh1(&d));
  EXPECT_EQ(Wold_ValidFaceCount(dropped.get()), 2);
}

TEST(CapsaConstruction, NegativeAndOversizedCountsAreRejectedBeforeAnyRead) {
  LogLines log;
  double coords[9] = {};
  int indices[3] = {0, 1, 2};
  // Each row spoils one count and keeps the rest valid. The real arrays hold nine doubles and
  // three ints, so trusting a huge count would read far past them. INT_MAX vectors make 6442450941
  // coordinates; INT_MAX / 2 triples make 3221225469 indices, which is still above INT_MAX.
  const struct {
    const char* what;
    CreateFn create;
    NativeMeshData d;
  } cases[] = {
      {"negative vertices", Wold_CreateMesh1, {{coords, -3, 24}, {indices, 1, 12}}},
      {"negative faces", Wold_CreateMesh2, {{coords, 3, 24}, {indices, -3, 4}}},
      {"coordinates past 32 bits", Wold_CreateMesh1, {{coords, INT_MAX, 24}, {indices, 1, 12}}},
      {"indices past 32 bits", Wold_CreateMesh5, {{coords, 9, 8}, {indices, INT_MAX / 2, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    EXPECT_EQ(c.create(&c.d), nullptr);
    EXPECT_EQ(log.size(), 1u);
  }
}

TEST(CapsaConstruction, ArraysToHandleToCompactArraysOnARealArch) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  Arrays input = testdata::readObjArrays(path);
  const Mesh arch = create(input);
  ASSERT_TRUE(arch);
  const MeshInfo info = Wold_MeshInfo(arch.get());
  ASSERT_EQ(info.rawVertexCount, input.coords.size() / 3);
  // Up to one percent of a scan's triangles may be refused while building. Multiplying before
  // dividing keeps the whole-number result close.
  ASSERT_GT(info.validFaceCount, input.indices.size() / 3 * 99 / 100);

  NativeMeshData out = Wold_ExtractMeshData(arch.get());
  ASSERT_EQ(out.vertices.typeSize, 24);
  ASSERT_EQ(out.faces.typeSize, 12);
  EXPECT_EQ(uint32_t(out.vertices.count), info.validVertexCount);
  EXPECT_EQ(uint32_t(out.faces.count), info.validFaceCount);
  // Every vertex of the arch is a face corner, so ids and positions survive as they are.
  ASSERT_EQ(info.validVertexCount, info.rawVertexCount);
  // Doubles go in and doubles come out, so the comparison can be bit for bit, without a tolerance.
  EXPECT_EQ(std::memcmp(out.vertices.data, input.coords.data(), input.coords.size() * sizeof(double)), 0);

  // The extracted arrays rebuild the same mesh, and extracting it again gives the same bytes.
  const Mesh again(Wold_CreateMesh1(&out));
  NativeMeshData twice = Wold_ExtractMeshData(again.get());
  // The counts must match first, or the comparisons below could read past the shorter array.
  ASSERT_EQ(twice.vertices.count, out.vertices.count);
  ASSERT_EQ(twice.faces.count, out.faces.count);
  EXPECT_EQ(std::memcmp(twice.vertices.data, out.vertices.data, size_t(out.vertices.count) * 24), 0);
  EXPECT_EQ(std::memcmp(twice.faces.data, out.faces.data, size_t(out.faces.count) * 12), 0);
  for (NativeMeshData* d : {&out, &twice}) {
    Wold_ArrayDestroy(d->vertices.data);
    Wold_ArrayDestroy(d->faces.data);
  }
}

TEST(CapsaConstruction, ExtractionSkipsFreeSlotsAndNumbersWithoutGaps) {
  const Mesh grid = create(generated::grid(3));
  // Leaves gaps in the id range of both vertices and faces, which extraction has to close.
  ASSERT_TRUE(Wold_DeleteVertex(grid.get(), 5));
  ASSERT_TRUE(Wold_DeleteFace(grid.get(), 16, false));
  NativeMeshData out = Wold_ExtractMeshData(grid.get());
  const int vertices = Wold_ValidVertexCount(grid.get());
  EXPECT_EQ(out.vertices.count, vertices);
  EXPECT_EQ(out.faces.count, Wold_ValidFaceCount(grid.get()));
  // Together with the range check, this shows that the numbering has no gaps: each new vertex
  // number must occur in some face.
  std::vector<bool> used(size_t(vertices), false);
  const int* f = static_cast<const int*>(out.faces.data);
  for (int i = 0; i < 3 * out.faces.count; ++i) {
    // Must stop the test on failure, since the value is used as an index on the next line.
    ASSERT_TRUE(f[i] >= 0 && f[i] < vertices);
    used[size_t(f[i])] = true;
  }
  for (bool u : used) EXPECT_TRUE(u);
  Wold_ArrayDestroy(out.vertices.data);
  Wold_ArrayDestroy(out.faces.data);

  const Mesh empty(Wold_CreateEmptyMesh());
  out = Wold_ExtractMeshData(empty.get());
  // An empty mesh gives null pointers with zero counts, so there is nothing to free.
  EXPECT_TRUE(out.vertices.data == nullptr && out.vertices.count == 0 && out.faces.data == nullptr &&
              out.faces.count == 0);
}

TEST(CapsaConstruction, AFaceListBecomesAMeshOfItsOwn) {
  const Mesh grid = create(generated::grid(3));
  // Mixes a repeated id with two that name no face, -1 and 99.
  std::vector<int> ids = {8, 8, 9, -1, 99, 17};
  const NativeArray faces{ids.data(), int32_t(ids.size()), 4};
  const Mesh part(Wold_CreateMeshWithFaces(grid.get(), &faces));
  ASSERT_TRUE(part);
  EXPECT_EQ(Wold_ValidFaceCount(part.get()), 3);  // 8 once, 9 and 17; the invalid ids skipped
  // Three triangles have nine corners; six vertices means that shared corners were merged.
  EXPECT_EQ(Wold_ValidVertexCount(part.get()), 6);
  // Corners are renumbered in the order of first use: face 8 is (5, 6, 10).
  EXPECT_TRUE(same(pos(part.get(), 0), pos(grid.get(), 5)));
  EXPECT_TRUE(same(pos(part.get(), 2), pos(grid.get(), 10)));

  std::vector<int> none = {-5, 1000};
  const NativeArray invalid{none.data(), 2, 4};
  // With no valid id left the answer is null, not a handle on an empty mesh.
  EXPECT_EQ(Wold_CreateMeshWithFaces(grid.get(), &invalid), nullptr);
}
