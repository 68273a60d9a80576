#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold {

enum class PlyValueType : uint8_t {
  Int8 = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Float32 = 6,
  Float64 = 7,
  None = 8  // count type of a property that is not a list
};

enum class PlyEncoding : int { Ascii = 0, BinaryLittleEndian = 1, BinaryBigEndian = 2 };

TESSEL_API size_t plyValueSize(PlyValueType type) noexcept;

struct PlyPropertyInfo {
  std::string name;
  uint32_t offset = 0;               // inside a row's fixed part (non-list properties)
  std::vector<uint8_t> listValues;   // loaded rows' values, native byte order
  std::vector<uint32_t> rowCounts;   // loaded rows' list lengths
  PlyValueType valueType = PlyValueType::None;
  PlyValueType countType = PlyValueType::None;

  bool isList() const noexcept { return countType != PlyValueType::None; }
};

struct PlyElementInfo {
  std::string name;
  std::vector<PlyPropertyInfo> properties;  // header order
  uint32_t rowCount = 0;
  uint32_t rowStride = 0;  // bytes of the non-list properties of one row
  bool fixedSize = true;   // no list property
};

// Streaming PLY reader (ASCII, binary little- and big-endian) through one
// fixed 128 KiB window. The header is parsed on construction; then the
// elements are visited in file order: the caller loads the current one into
// memory or lets advanceElement skip it. Any failure clears the valid flag for
// good, and every later operation answers false or does nothing.
//
// Sizes declared in the header are checked against the bytes left in the
// stream before anything is allocated, so a header that claims billions of
// rows in a small file fails at once. Streams that cannot seek are invalid.
class TESSEL_API PlyParser {
 public:
  static constexpr uint32_t kNotFound = ~uint32_t(0);
  static constexpr size_t kWindowSize = 128 * 1024;

  explicit PlyParser(std::istream& in);

  bool isValid() const noexcept { return valid_; }
  // Where and why the parser became invalid ("header line 3: ..."); empty
  // while it is valid.
  std::string failure() const;
  PlyEncoding encoding() const noexcept { return encoding_; }
  int versionMajor() const noexcept { return versionMajor_; }
  int versionMinor() const noexcept { return versionMinor_; }
  const std::vector<PlyElementInfo>& elements() const noexcept { return elements_; }

  // Null when invalid or every element has been passed.
  const PlyElementInfo* currentElement() const noexcept;
  // Reads every row of the current element; true at once when loaded already.
  bool loadElement();
  // Releases the loaded rows, or skips the rows, and moves to the next element.
  void advanceElement();

  uint32_t propertyIndex(std::string_view name) const noexcept;
  bool propertyIndices(size_t n, const std::string_view* names, uint32_t* indices) const noexcept;

  // Loaded element only. n floats a row, rows in order; false for a list
  // property or an index out of range.
  bool copyPropertiesAsFloat(size_t n, const uint32_t* indices, float* destination) const;
  // Loaded element only. Every value of every row, rows concatenated; false
  // for a property that is not a list and for a float value outside the
  // 32-bit range (NaN included).
  bool copyListAsInt(uint32_t index, int* destination) const;
  // The property is a loaded list with some row whose count is not 3.
  bool hasNonTriangleRows(uint32_t index) const noexcept;

  // One value as a 32-bit int: 8/16-bit values extended by their sign, 32-bit
  // ones taken as they are, floats truncated; false for a float outside the
  // range or NaN.
  static bool valueAsInt(PlyValueType type, const uint8_t* value, int& out) noexcept;

  // Row data of the loaded element: rowStride bytes a row.
  const std::vector<uint8_t>& rowData() const noexcept { return rowData_; }

 private:
  // Window.
  bool refill();
  bool ensure(size_t n);
  size_t run(bool (*accept)(char));
  uint64_t bytesLeft() const noexcept { return streamEnd_ - (windowOffset_ + pos_); }
  bool readBytes(void* destination, uint64_t n);
  bool skipBytes(uint64_t n);
  // Clears the valid flag; the first failure also keeps where it happened.
  bool fail(const char* why = nullptr) noexcept;

  // Header.
  void parseHeader();
  bool keyword(std::string_view word);
  bool blanks(bool required);
  bool identifier(std::string& out);
  bool headerInteger(int32_t& out);
  bool typeName(PlyValueType& out);
  bool nextLine();

  // Data.
  bool asciiInteger(PlyValueType type, uint8_t* out);
  bool asciiFloat(PlyValueType type, uint8_t* out);
  bool asciiValue(PlyValueType type, uint8_t* out);
  bool binaryValue(PlyValueType type, uint8_t* out);
  bool listLength(PlyValueType countType, uint64_t& length);
  bool loadRows(PlyElementInfo& element);

  std::istream& in_;
  std::vector<char> window_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t windowOffset_ = 0;
  uint64_t streamEnd_ = 0;
  bool endOfInput_ = false;

  int versionMajor_ = 0;
  int versionMinor_ = 0;
  PlyEncoding encoding_ = PlyEncoding::Ascii;
  bool swap_ = false;
  bool valid_ = false;
  bool inHeader_ = true;
  uint64_t headerLine_ = 1;
  uint64_t row_ = 0;        // the row being read or skipped
  bool rowKnown_ = false;  // false while a fixed-size element moves in bulk
  std::string failure_;

  std::vector<PlyElementInfo> elements_;
  size_t current_ = 0;
  bool loaded_ = false;
  std::vector<uint8_t> rowData_;
};

}  // namespace wold
