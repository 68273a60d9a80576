#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;
class MeshFaceSelection;
class MeshVertexSelection;

// New id to source id, one entry per element of an extracted mesh.
using ExtractedVertMap = WoldVector<VertId, VertId>;
using ExtractedFaceMap = WoldVector<FaceId, FaceId>;

// Copies a part of a mesh into a new, densely numbered mesh: new ids follow
// the order in which the walk of the part (list order, the selection's own
// order, ascending bits) first meets the elements. Ids that are out of range,
// free or not in use are skipped, and an element listed twice counts once.
// The result is null when no face was collected; the maps are emptied first
// and filled even then. A negative count or a null pointer is an empty list.
//
// Face forms copy the listed faces with their corners.
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const std::vector<FaceId>& faces,
                                                      ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const FaceId* faces, int count,
                                                      ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const MeshFaceSelection& faces,
                                                      ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByFaces(const Tessel& mesh, const FaceBitSet& faces,
                                                      ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
// Vertex forms copy the listed vertices in use (those without a kept face
// stay as vertices without faces) and every face all of whose corners are
// listed.
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const std::vector<VertId>& verts,
                                                         ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const MeshVertexSelection& verts,
                                                         ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshByVertices(const Tessel& mesh, const VertBitSet& verts,
                                                         ExtractedVertMap* vertMap, ExtractedFaceMap* faceMap);

TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, std::vector<VertId> verts,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const MeshVertexSelection& verts,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const VertBitSet& verts,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, std::vector<FaceId> faces,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const FaceId* faces, int count,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const MeshFaceSelection& faces,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);
TESSEL_API std::shared_ptr<Tessel> ExtractMesh(const Tessel& mesh, const FaceBitSet& faces,
                                               ExtractedVertMap* vertMap = nullptr,
                                               ExtractedFaceMap* faceMap = nullptr);

// As ExtractMesh, then, when the result is not null, removes the part from
// the source in the same walk order: each listed face still live, or each
// listed vertex still in use together with every face around it (also faces
// not extracted because a corner was not listed). A null result leaves the
// source unchanged.
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, std::vector<VertId> verts);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const MeshVertexSelection& verts);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const VertBitSet& verts);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, std::vector<FaceId> faces);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const FaceId* faces, int count);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const MeshFaceSelection& faces);
TESSEL_API std::shared_ptr<Tessel> ExtractMeshWithRemove(Tessel& mesh, const FaceBitSet& faces);

// A fin is a live face with exactly two boundary edges (edges of one face).
//
// Removes the fins pass by pass (each pass collects them in ascending id
// order first), for at most `maxPasses` passes (0 or less: the live face
// count), stopping after a pass that removes nothing. A refused removal is
// logged and not counted. Answers the number of removed faces.
TESSEL_API int removeFinTriangles(Tessel& mesh, int maxPasses);
// Splits the third edge of every fin at its midpoint, visiting the faces the
// splits create too; the new vertices go to `newVerts` (emptied first).
// A refused split is logged. Answers the number of splits.
TESSEL_API int splitFinTriangles(Tessel& mesh, std::vector<VertId>& newVerts);

}  // namespace wold
