#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

// Local and summed measures of a mesh. All only read it; ids that fail their
// test give the fixed answers below instead of reading records.
namespace wold::math {

// (p1 - p0) x (p2 - p0): twice the area along the face normal; (0, 0, 0) for
// an invalid face.
TESSEL_API Vector3d dirDblArea(const Tessel& mesh, FaceId f);
// Sum over the faces around v; (0, 0, 0) for an invalid vertex.
TESSEL_API Vector3d dirDblArea(const Tessel& mesh, VertId v);
// Element v = dirDblArea(v) for the set bits (null: the valid vertices), one
// element per id up to the highest set bit, zero elsewhere. Parallel.
TESSEL_API WoldVector<Vector3d, VertId> dirDblAreas(const Tessel& mesh, const VertBitSet* verts);

TESSEL_API double dblArea(const Tessel& mesh, FaceId f);
// Length of the summed fan vector, not the sum of the fan's areas.
TESSEL_API double dblArea(const Tessel& mesh, VertId v);
TESSEL_API double area(const Tessel& mesh, FaceId f);
// Total area of the valid faces in the set, summed in a fixed tree of
// 1024-id pieces: the same bits for every thread count and run.
TESSEL_API double area(const Tessel& mesh, const FaceBitSet& faces);
// Null: every valid face.
TESSEL_API double area(const Tessel& mesh, const FaceBitSet* faces);

// Plain mean of the face centroids (every face counts once, whatever its
// area); null counts every valid face. DBL_MAX coordinates when none counts.
TESSEL_API Vector3d faceMassCenter(const Tessel& mesh, const FaceBitSet* faces);
// Plain mean of the positions of the vertices with at least one edge (and in
// the set when given). DBL_MAX coordinates when none counts.
TESSEL_API Vector3d vertMassCenter(const Tessel& mesh, const VertBitSet* verts);

// (D - O) x (A - O) over h's left triangle (origin O, destination D, third
// corner A); (0, 0, 0) when h's edge is not allocated or h has no left face.
TESSEL_API Vector3d leftDirDblArea(const Tessel& mesh, HEdgeId h);
TESSEL_API Vector3d leftNormal(const Tessel& mesh, const HEdgeId& h);

// Signed dihedral angle at e between the left face of 2e and that of 2e + 1:
// positive at a convex edge, negative at a concave one, 0 between coplanar
// faces. A boundary edge (and an edge that is not valid) gives sine 0,
// cosine 1 and angle 0; a face of zero area gives sine and cosine 0.
TESSEL_API double dihedralAngleSin(const Tessel& mesh, EdgeId e);
TESSEL_API double dihedralAngleCos(const Tessel& mesh, EdgeId e);
// Radians in [-pi, pi].
TESSEL_API double dihedralAngle(const Tessel& mesh, EdgeId e);

// 1.5 angle length / (area of both faces); 0 at a boundary or for no area.
TESSEL_API double discreteEdgeMeanCurvature(const Tessel& mesh, EdgeId e);
// 0.75 sum(angle length) / sum(face area) over the outgoing half-edges of v
// that have a left face; 0 for no area or an invalid vertex.
TESSEL_API double discreteVertMeanCurvature(const Tessel& mesh, VertId v);

// Cotangent of the corner opposite h in its left face, exact for edges of
// any length; +-DBL_MAX (0 for a zero dot product) for a degenerate triangle,
// 0 without a left face or edge slot.
TESSEL_API double leftCotan(const Tessel& mesh, HEdgeId h);
// Corner angles at v of its faces, summed in single precision (the result
// is that float widened). The flag, when given, is cleared first and set when
// an outgoing half-edge of v has no left face. 0 for a vertex without edges.
TESSEL_API double sumAngles(const Tessel& mesh, VertId v, bool* boundary);

}  // namespace wold::math
