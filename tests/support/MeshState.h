/*
 * Takes a snapshot of a mesh's records, counts, edge lists, valid sets and time stamp, so that a
 * test can compare the state before and after an edit. A test builds one MeshState before the call
 * and one after it, then compares them with the equality operator.
 */
#pragma once

#include <algorithm>
#include <ostream>

#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/Tessel.h"

namespace testmesh {

// Everything an edit may write, for "a refused edit changes nothing".
struct MeshState {
  explicit MeshState(const wold::Tessel& m)
      : vertices(m.VertRecords()),
        corners(m.FaceRecords()),
        edges(m.EdgeRecords()),
        slots(m.FaceEdgeRecords()),
        vertexRefs(m.VertexRefCounts()),
        edgeRefs(m.EdgeRefCounts()),
        faceRefs(m.FaceRefCounts()),
        lists(m.VertexEdgeLists()),
        validFaces(m.GetValidFaces()),
        validVerts(m.GetValidVerts()),
        stamp(m.GetTimeStamp()) {}

  wold::VertPositions vertices;
  wold::FaceCorners corners;
  wold::EdgeRecordVector edges;
  wold::FaceEdgeSlots slots;
  wold::ArrayReference vertexRefs, edgeRefs, faceRefs;
  wold::SmallListSet lists;  // compared by each vertex's list, not node layout
  wold::FaceBitSet validFaces;
  wold::VertBitSet validVerts;
  // Part of the comparison, so an edit that leaves the data alone but changes the stamp still
  // counts as a change.
  int stamp;

  bool operator==(const MeshState& o) const {
    if (!(vertices == o.vertices && corners == o.corners && edges == o.edges && slots == o.slots &&
          vertexRefs == o.vertexRefs && edgeRefs == o.edgeRefs && faceRefs == o.faceRefs &&
          validFaces == o.validFaces && validVerts == o.validVerts && stamp == o.stamp &&
          lists.keyCount() == o.lists.keyCount()))
      return false;
    // Equal key counts were checked above, so k is a valid key on both sides.
    for (size_t k = 0; k < lists.keyCount(); ++k)
      if (!std::equal(lists.values(int(k)).begin(), lists.values(int(k)).end(), o.lists.values(int(k)).begin(),
                      o.lists.values(int(k)).end()))
        return false;
    return true;
  }
};

}  // namespace testmesh

namespace wold {
// GoogleTest finds this overload through the argument's namespace and prints the number in failure
// messages.
inline void PrintTo(MeshResult r, std::ostream* os) { *os << "MeshResult(" << toInt(r) << ")"; }
}  // namespace wold
