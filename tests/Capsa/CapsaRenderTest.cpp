/*
 * Checks how Wold_FillRenderMeshData writes a mesh into arrays that the host owns. Buffers holds
 * the storage, prefilled with -9, and arrays() wraps it in the record passed to the export, so the
 * tests can compare what was written and what was left alone. Modes 0 and 1 share vertices between
 * triangles, modes 2 and 3 give each triangle three vertices of its own, and the odd modes also
 * write normals. The mirror flag negates z and reverses the corner order.
 */
#include <cmath>

#include "FlatHost.h"
#include "support/GeneratedMeshes.h"

using namespace flathost;

namespace {

// Three packed floats, 12 bytes, which must agree with the element size that arrays() declares.
struct F3 {
  float x, y, z;
};
struct I3 {
  int a, b, c;
};

// Host-side buffers, filled with a sentinel so untouched entries show.
struct Buffers {
  std::vector<F3> positions, normals;
  std::vector<I3> triangles;
  // Two maps in opposite directions: slots goes from mesh face slot to output triangle, with -1
  // for a freed face, and ids goes from output triangle back to mesh face.
  std::vector<int> slots, ids;

  // The sizes are given separately so that a test can make one array too short while the others
  // fit.
  Buffers(size_t vertices, size_t triangleCount, size_t faceSlots)
      : positions(vertices, {-9, -9, -9}),
        normals(vertices, {-9, -9, -9}),
        triangles(triangleCount, {-9, -9, -9}),
        slots(faceSlots, -9),
        ids(triangleCount, -9) {}

  // The record points into the vectors, so it is usable only while this object lives and its
  // vectors are not resized.
  RenderMeshArrays arrays() {
    return {{positions.data(), int32_t(positions.size()), 12},
            {normals.data(), int32_t(normals.size()), 12},
            {triangles.data(), int32_t(triangles.size()), 12},
            {slots.data(), int32_t(slots.size()), 4},
            {ids.data(), int32_t(ids.size()), 4}};
  }
  // Works because -9 is neither a coordinate of the meshes used here nor a possible face slot
  // value.
  bool untouched() const {
    for (const F3& p : positions)
      if (p.x != -9) return false;
    for (int s : slots)
      if (s != -9) return false;
    return true;
  }
};

bool near(const F3& a, double x, double y, double z, double eps = 1e-6) {
  return std::abs(a.x - x) <= eps && std::abs(a.y - y) <= eps && std::abs(a.z - z) <= eps;
}

Mesh sphereMesh(int rings, int segments) {
  const generated::FlatMesh s = generated::sphere(rings, segments);
  return create({s.coords, s.indices});
}

}  // namespace

TEST(CapsaRender, SharedVerticesSkipFreeFaceSlots) {
  const Mesh grid = create(generated::grid(2));
  ASSERT_TRUE(Wold_DeleteFace(grid.get(), 2, true));  // every vertex stays
  // Nine vertices, the seven triangles left, and eight face slots, because the slot map is indexed
  // by raw face id.
  Buffers b(9, 7, 8);
  RenderMeshArrays a = b.arrays();
  ASSERT_TRUE(Wold_FillRenderMeshData(grid.get(), &a, 0, false));
  // Faces after the gap move down by one, so face 3 becomes triangle 2 and ids[2] leads back to 3.
  EXPECT_EQ(b.slots, std::vector<int>({0, 1, -1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(b.ids, std::vector<int>({0, 1, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(near(b.positions[5], 2, 1, 0));
  const I3 t = b.triangles[2];  // face 3 = (1, 5, 4)
  EXPECT_TRUE(t.a == 1 && t.b == 5 && t.c == 4);
  EXPECT_EQ(b.normals[0].x, -9);  // mode 0 writes no normals
}

TEST(CapsaRender, MirroringNegatesZAndReversesTheWinding) {
  const Mesh cube = create(cubeArrays());
  Buffers b(8, 12, 12);
  RenderMeshArrays a = b.arrays();
  ASSERT_TRUE(Wold_FillRenderMeshData(cube.get(), &a, 1, true));
  EXPECT_TRUE(near(b.positions[6], 1, 1, -1));
  // Negating z alone would turn the triangles inside out, so the first and last corners change
  // places.
  EXPECT_TRUE(b.triangles[0].a == 1 && b.triangles[0].b == 2 && b.triangles[0].c == 0);  // (0, 2, 1) reversed
  // The normals along x, y and z add up to (1, 1, 1), whose length is the square root of 3.
  const double k = 1 / std::sqrt(3.0);
  EXPECT_TRUE(near(b.normals[6], k, k, -k));  // corner (1, 1, 1): the mean of three face normals, mirrored
  EXPECT_TRUE(near(b.normals[0], -k, -k, k));
}

TEST(CapsaRender, UniqueVerticesGiveThreeCornersPerFace) {
  const Mesh cube = create(cubeArrays());
  // Twelve faces with three corners each need 36 vertices, although the cube has only 8.
  Buffers b(36, 12, 12);
  RenderMeshArrays a = b.arrays();
  ASSERT_TRUE(Wold_FillRenderMeshData(cube.get(), &a, 3, false));
  for (int f = 0; f < 12; ++f) {
    // No vertex is shared, so face 4 simply uses 12, 13 and 14.
    EXPECT_TRUE(b.triangles[size_t(f)].a == 3 * f && b.triangles[size_t(f)].c == 3 * f + 2);
    const CapsaIdTriple c = Wold_GetFaceVerts(cube.get(), f);
    const CapsaVector3d n = Wold_GetFaceNormal(cube.get(), f);
    for (int j = 0; j < 3; ++j) {
      const CapsaVector3d p = pos(cube.get(), c.ids[j]);
      EXPECT_TRUE(near(b.positions[size_t(3 * f + j)], p.x, p.y, p.z));
      // Neighbours meet at 90 degrees; only the coplanar twin blends in, with the same normal.
      EXPECT_TRUE(near(b.normals[size_t(3 * f + j)], n.x, n.y, n.z)) << f << " " << j;
    }
  }

  Buffers m(36, 12, 12);
  a = m.arrays();
  ASSERT_TRUE(Wold_FillRenderMeshData(cube.get(), &a, 2, true));
  // Triangle 1 owns vertices 3, 4 and 5, which mirroring lists as 5, 4, 3.
  EXPECT_TRUE(m.triangles[1].a == 5 && m.triangles[1].b == 4 && m.triangles[1].c == 3);
  EXPECT_EQ(m.normals[0].x, -9);
}

TEST(CapsaRender, CornerNormalsOnASphereAverageTheFacesAround) {
  const Mesh sphere = sphereMesh(16, 32);
  const int faces = Wold_ValidFaceCount(sphere.get());
  Buffers b(size_t(3 * faces), size_t(faces), size_t(faces));
  RenderMeshArrays a = b.arrays();
  ASSERT_TRUE(Wold_FillRenderMeshData(sphere.get(), &a, 3, false));
  double worstCorner = 1, worstFace = 1;
  for (int k = 0; k < faces; ++k) {
    const CapsaVector3d n = Wold_GetFaceNormal(sphere.get(), b.ids[size_t(k)]);
    for (int j = 0; j < 3; ++j) {
      const F3 p = b.positions[size_t(3 * k + j)], c = b.normals[size_t(3 * k + j)];
      // The direction from the origin to a point is the ideal sphere normal there, so each dot
      // product divided by r is the cosine of the error. Both minimums start at 1, a perfect
      // match.
      const double r = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
      worstCorner = std::min(worstCorner, (c.x * p.x + c.y * p.y + c.z * p.z) / r);
      worstFace = std::min(worstFace, (n.x * p.x + n.y * p.y + n.z * p.z) / r);
    }
  }
  // Averaged corner normals follow the radius more closely than any face normal does.
  EXPECT_GT(worstCorner, worstFace);
  // A cosine of 0.99 allows a deviation of about 8 degrees.
  EXPECT_GT(worstCorner, 0.99);
}

TEST(CapsaRender, AnyArrayTooSmallOrMalformedWritesNothing) {
  LogLines log;
  const Mesh cube = create(cubeArrays());
  // The cube needs 8 shared or 36 separate vertices, 12 triangles and 12 face slots. Each row
  // breaks one requirement, and short arrays miss by a single element.
  const struct {
    const char* what;
    int mode;
    size_t positions, triangles, slots;
    int field;     // the array to break (0 positions .. 4 face ids), -1 none
    int typeSize;  // its new type size, 0 for a null data pointer
  } cases[] = {
      {"positions short of the vertex slots", 0, 7, 12, 12, -1, 0},
      {"triangles short of the faces", 0, 8, 11, 12, -1, 0},
      {"face-slot map short", 2, 36, 12, 11, -1, 0},
      {"unique positions short", 2, 35, 12, 12, -1, 0},
      {"normals missing in mode 1", 1, 8, 12, 12, 1, 0},
      {"triangles of 10-byte elements", 0, 8, 12, 12, 2, 10},
      {"face ids of negative size", 0, 8, 12, 12, 4, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Buffers b(c.positions, c.triangles, c.slots);
    RenderMeshArrays a = b.arrays();
    // The order must follow the numbering of the field column.
    NativeArray* fields[] = {&a.positions, &a.normals, &a.triangles, &a.faceSlotMap, &a.faceIds};
    if (c.field >= 0 && c.typeSize == 0) fields[c.field]->data = nullptr;
    if (c.field >= 0 && c.typeSize != 0) fields[c.field]->typeSize = c.typeSize;
    log.clear();
    EXPECT_FALSE(Wold_FillRenderMeshData(cube.get(), &a, c.mode, false));
    EXPECT_TRUE(b.untouched());
    // A single line shows that checking stops at the first failure.
    EXPECT_EQ(log.size(), 1u);
    if (c.field == 4) {
      EXPECT_EQ(log.only(), "Wold_FillRenderMeshData: face ids array check failed: output.typeSize > 0");
    }
  }
  // These sizes would satisfy mode 3, so the refusal can only come from the mode number.
  Buffers b(36, 12, 12);
  RenderMeshArrays a = b.arrays();
  EXPECT_FALSE(Wold_FillRenderMeshData(cube.get(), &a, 4, false));
  EXPECT_TRUE(b.untouched());

  // An empty mesh needs no arrays at all.
  const Mesh empty(Wold_CreateEmptyMesh());
  // Zeroed records would have a type size of 0, which the array check rejects even when the count
  // is 0.
  RenderMeshArrays none{};
  for (NativeArray* n : {&none.positions, &none.normals, &none.triangles, &none.faceSlotMap, &none.faceIds})
    n->typeSize = 4;
  EXPECT_TRUE(Wold_FillRenderMeshData(empty.get(), &none, 3, false));
}
