// libFuzzer target: the 3D and 2D point-file readers on arbitrary text.
#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/PointFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wold::WoldLogger::SetInterceptor([](int, const std::string&) {});
  auto in3 = fuzz::streamOf(data, size);
  wold::readPoints3d(in3);
  auto in2 = fuzz::streamOf(data, size);
  wold::readPoints2d(in2);
  return 0;
}
