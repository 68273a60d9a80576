#pragma once

#include <memory>

#include <cfloat>
#include <cstdint>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
struct TesselSimple;
}

// Which side of a source region the parts of an offset surface (the shell)
// lie on. Every function reads the source through its face tree, which must be
// current before the call: the parallel loops only read it.
namespace wold::alg {

struct FindInnerShellSettings {
  // 1: the side the source normals point to; anything else the other side.
  int32_t side = 0;
  // Shell points whose nearest source point is not strictly nearer (squared)
  // are out of range.
  double maxDistSq = DBL_MAX;
  // With an unlimited maxDistSq no projection is made and every point counts
  // as out of range.
  bool useProjection = false;
  // Vertex components with fewer vertices count as small.
  int32_t minComponentSize = 10;
  // Small outer components touching the inner set join it.
  bool mergeSmallOuter = false;
};

struct ShellVertexInfo {
  bool inRange = false;
  bool projOnBoundary = false;
  bool inner = false;
};

TESSEL_API ShellVertexInfo classifyShellVert(const RegionMesh<FaceTag>& region, const Vector3d& point,
                                             const FindInnerShellSettings& settings);
// Shell vertices on the selected side, cleaned by component size: inner
// islands below the minimum are dropped, outer ones below it become inner.
// Points whose nearest source point is on the source boundary count as
// neither side.
// With a progress callable that answers false the result is incomplete.
TESSEL_API VertBitSet findInnerShellVerts(const RegionMesh<FaceTag>& region, const Tessel& shell,
                                          const FindInnerShellSettings& settings, ProgressFn progress = {});
// Splits every shell edge that crosses from the inner set to the rest at the
// side change (bisected to 1/256 of the edge) and answers the faces with a
// corner in the inner set, which end at the split line.
// A progress callable that answers false leaves the shell unedited and the
// result empty.
TESSEL_API FaceBitSet findInnerShellFacesWithSplits(const RegionMesh<FaceTag>& region, Tessel& shell,
                                                    const FindInnerShellSettings& settings, ProgressFn progress = {});

}  // namespace wold::alg

namespace wold {

// Keeps of the shell only the faces on the side of the offset's sign relative
// to the source (positive: where its normals point), splitting the crossing
// edges first. Near-degenerate source faces along an open rim are left out of
// the source region so that their slivers do not decide sides. `unused` is not
// read. A progress callable that answers false leaves the shell as it was.
TESSEL_API void divideMesh(const Tessel& source, Tessel& shell, double offset, double unused, bool mergeSmallOuter,
                           ProgressFn progress = {});

// The same division of marching cubes' triangles before a mesh is built, so
// that only the kept side ever becomes one: the kept triangles over the
// points they use (split points appended), the order of both kept. Corners
// join components through the triangles' edges. False, the soup as it was,
// when the progress callable answered false.
TESSEL_API bool divideSoup(const Tessel& source, TesselSimple& soup, double offset, bool mergeSmallOuter,
                           ProgressFn progress = {});

// What divisions need of their source, made once for any number of soups
// divided against one mesh, which must outlive it unchanged.
class TESSEL_API DivisionSource {
 public:
  explicit DivisionSource(const Tessel& source);
  ~DivisionSource();
  DivisionSource(const DivisionSource&) = delete;
  DivisionSource& operator=(const DivisionSource&) = delete;

  struct Parts;
  const Parts& parts() const { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

TESSEL_API bool divideSoup(const DivisionSource& source, TesselSimple& soup, double offset, bool mergeSmallOuter,
                           ProgressFn progress = {});

}  // namespace wold
