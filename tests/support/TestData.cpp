/*
 * Turns the arrays readObjArrays returns for a path into a Tessel.
 */
#include "support/TestData.h"

namespace testdata {

wold::Tessel readObj(const std::filesystem::path& path) {
  const generated::FlatMesh m = readObjArrays(path);
  return wold::Tessel(m.coords, m.indices);
}

}  // namespace testdata
