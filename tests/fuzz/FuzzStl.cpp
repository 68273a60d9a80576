// libFuzzer target: detection and both STL readers on arbitrary bytes.
#include "Tessel/formats/StlCodec.h"
#include "fuzz/FuzzSupport.h"

// Reads the same bytes from a fresh stream three times: first with the reader that detection
// picks, then with both readers regardless, so each also meets input that detection would assign
// elsewhere.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = fuzz::streamOf(data, size);
  switch (wold::detectStlEncoding(in)) {
    case wold::StlEncoding::Binary: fuzz::build(wold::readBinaryStl(in)); break;
    case wold::StlEncoding::Ascii: fuzz::build(wold::readAsciiStl(in)); break;
    case wold::StlEncoding::NotStl: break;
  }
  auto ascii = fuzz::streamOf(data, size);
  fuzz::build(wold::readAsciiStl(ascii));
  auto binary = fuzz::streamOf(data, size);
  fuzz::build(wold::readBinaryStl(binary));
  return 0;
}
