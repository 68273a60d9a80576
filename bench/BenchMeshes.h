#pragma once

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

namespace bench {

// The closed UV sphere of 500 rings and 1000 segments (998,000 faces), built
// once per program, outside any timed loop.
inline const wold::Tessel& millionFaceSphere() {
  static const wold::Tessel m = [] {
    const generated::FlatMesh in = generated::sphere(500, 1000);
    return wold::Tessel(in.coords, in.indices);
  }();
  return m;
}

}  // namespace bench
