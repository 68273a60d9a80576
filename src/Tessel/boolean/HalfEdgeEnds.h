#pragma once

#include "Tessel/core/Tessel.h"

namespace wold::alg {

// Origin and destination of h; -1 for both when h names no live edge, so a
// foreign id reads as the origin instead of outside the tables.
inline Index<VertId, 2> hedgeEnds(const Tessel& mesh, HEdgeId h) {
  if (!mesh.Valid(h)) return {};
  return {mesh.HEOrg(h), mesh.HEDest(h)};
}

}  // namespace wold::alg
