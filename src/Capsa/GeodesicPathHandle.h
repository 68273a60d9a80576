#pragma once

#include <memory>

namespace wold {
class Tessel;
}

namespace wold::capsa {

// A new live geodesic-path handle whose operator holds its own reference to
// the mesh. Without a mesh it holds no operator (logged), and every export
// on it answers its failure value.
void* createGeodesicPathHandle(std::shared_ptr<Tessel> mesh);

}  // namespace wold::capsa
