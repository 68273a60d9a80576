#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// The end vertices of the edges in use in `edges` (edges not in use are
// skipped), sized to the vertex slots.
TESSEL_API VertBitSet getIncidentVerts(const Tessel& mesh, const EdgeBitSet& edges);
// The valid vertices that are a corner of a face in `faces` (ids at or
// beyond its size are outside), sized as the valid-vertex set.
TESSEL_API VertBitSet getIncidentVerts(const Tessel& mesh, const FaceBitSet& faces);
// The mesh's valid-vertex set for a null set; otherwise `out`, filled as above.
TESSEL_API const VertBitSet& getIncidentVerts(const Tessel& mesh, const EdgeBitSet* edges, VertBitSet& out);
TESSEL_API const VertBitSet& getIncidentVerts(const Tessel& mesh, const FaceBitSet* faces, VertBitSet& out);

}  // namespace wold::alg
