// libFuzzer target: the VTM reader on arbitrary bytes.
#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/VtmCodec.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wold::WoldLogger::SetInterceptor([](int, const std::string&) {});
  auto in = fuzz::streamOf(data, size);
  fuzz::build(wold::readVtm(in));
  return 0;
}
