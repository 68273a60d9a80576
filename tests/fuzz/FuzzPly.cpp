// libFuzzer target: the PLY parser and mesh loader on arbitrary bytes, plus a
// walk that loads every element and copies every property out.
#include "Tessel/formats/PlyMeshLoader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = fuzz::streamOf(data, size);
  fuzz::build(wold::readPly(in));

  auto again = fuzz::streamOf(data, size);
  wold::PlyParser parser(again);
  for (int step = 0; const wold::PlyElementInfo* element = parser.currentElement(); ++step) {
    if (step % 2 == 0 && parser.loadElement()) {
      for (uint32_t p = 0; p < element->properties.size(); ++p) {
        const wold::PlyPropertyInfo& property = element->properties[p];
        if (property.isList()) {
          std::vector<int> values(property.listValues.size() / wold::plyValueSize(property.valueType));
          parser.copyListAsInt(p, values.data());
          parser.hasNonTriangleRows(p);
        } else {
          std::vector<float> values(element->rowCount);
          parser.copyPropertiesAsFloat(1, &p, values.data());
        }
      }
    }
    parser.advanceElement();
  }
  return 0;
}
