// libFuzzer target: the OBJ reader on arbitrary text.
#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/ObjReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wold::WoldLogger::SetInterceptor([](int, const std::string&) {});
  auto in = fuzz::streamOf(data, size);
  fuzz::build(wold::readObj(in));
  return 0;
}
