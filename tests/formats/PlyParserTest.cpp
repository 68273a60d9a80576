/*
 * Drives PlyParser over headers and data held in string streams. The constructor reads the header
 * and isValid tells whether it was accepted; loadElement then reads the rows of the current
 * element, the copy functions convert its properties, and advanceElement moves on, skipping rows
 * that were not loaded. Both binary byte orders and ASCII are covered. Much of the effort goes
 * into bad lengths and huge counts, which must make the parser invalid quickly instead of costing
 * time or memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "Tessel/formats/PlyParser.h"
#include "formats/FormatsTestSupport.h"

using namespace wold;
using namespace formatstest;

namespace {

const std::string kHeaderLines =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

// Value of the given width in the requested byte order.
template <class T>
void putOrdered(std::string& bytes, T value, bool bigEndian) {
  // The bytes from put serve as the little-endian form and are reversed for big-endian. The 16-bit
  // value -2 is FE FF in the first order and FF FE in the second.
  std::string raw;
  put(raw, value);
  if (bigEndian) std::reverse(raw.begin(), raw.end());
  bytes += raw;
}

std::string binaryPly(bool bigEndian) {
  // A vertex row takes 8 + 2 + 4 = 14 bytes, so its fields do not all fall on aligned offsets. The
  // face rows differ in size: 2 + 3 * 4 + 4 = 18 bytes, then 2 + 4 + 4 = 10. The float q after the
  // list has no fixed offset and is found only by reading the list length.
  std::string bytes = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                      " 1.0\nelement vertex 2\nproperty double x\nproperty short y\nproperty uint z\n"
                      "element face 2\nproperty list ushort int vertex_indices\nproperty float q\nend_header\n";
  putOrdered(bytes, 1.5, bigEndian);
  // The explicit type sets the number of bytes written. A plain -2 would be an int and take four
  // bytes where the header declares a two-byte short.
  putOrdered<int16_t>(bytes, -2, bigEndian);
  putOrdered<uint32_t>(bytes, 3000000000u, bigEndian);
  putOrdered(bytes, -0.25, bigEndian);
  putOrdered<int16_t>(bytes, 7, bigEndian);
  putOrdered<uint32_t>(bytes, 8, bigEndian);
  putOrdered<uint16_t>(bytes, 3, bigEndian);
  for (int32_t i : {0, 1, 2}) putOrdered(bytes, i, bigEndian);
  putOrdered(bytes, 0.5f, bigEndian);
  putOrdered<uint16_t>(bytes, 1, bigEndian);
  putOrdered<int32_t>(bytes, -5, bigEndian);
  putOrdered(bytes, 1.5f, bigEndian);
  return bytes;
}

}  // namespace

TEST(PlyParser, ParsesElementsPropertiesStridesAndOffsets) {
  std::istringstream in(kHeaderLines + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  PlyParser parser(in);
  ASSERT_TRUE(parser.isValid());
  EXPECT_EQ(parser.encoding(), PlyEncoding::Ascii);
  EXPECT_EQ(parser.versionMajor(), 1);
  ASSERT_EQ(parser.elements().size(), 2u);
  const PlyElementInfo& vertex = parser.elements()[0];
  EXPECT_EQ(vertex.name, "vertex");
  EXPECT_EQ(vertex.rowCount, 3u);
  // Three floats of 4 bytes give a stride of 12, with y at offset 4 and z at offset 8.
  EXPECT_EQ(vertex.rowStride, 12u);
  EXPECT_TRUE(vertex.fixedSize);
  EXPECT_EQ(vertex.properties[1].offset, 4u);
  EXPECT_EQ(vertex.properties[2].offset, 8u);
  const PlyElementInfo& face = parser.elements()[1];
  // A list makes the row length depend on the data, so the element has no fixed size.
  EXPECT_FALSE(face.fixedSize);
  EXPECT_EQ(face.properties[0].countType, PlyValueType::UInt8);
  EXPECT_EQ(face.properties[0].valueType, PlyValueType::Int32);
  // Names are looked up in the current element, which is the first one, vertex, right after
  // construction.
  EXPECT_EQ(parser.propertyIndex("y"), 1u);
  EXPECT_EQ(parser.propertyIndex("w"), PlyParser::kNotFound);
}

TEST(PlyParser, HeaderGrammar) {
  // These inputs hold a header and no rows, because validity after construction depends on the
  // header alone. An element may therefore declare a row here that never follows.
  const struct {
    const char* what;
    std::string header;
    bool valid;
  } cases[] = {
      {"comments and obj_info after any line",
       "ply\ncomment a\nformat ascii 1.0\nobj_info b\nelement vertex 1\ncomment c\nproperty float x\n"
       "comment d\nend_header\n",
       true},
      {"CRLF line ends", "ply\r\nformat ascii 1.0\r\nelement vertex 1\r\nproperty float x\r\nend_header\r\n", true},
      {"spaced version", "ply\nformat binary_little_endian 1 . 0\nend_header\n", true},
      {"names with digits and underscores", "ply\nformat ascii 1.0\nelement _v2 1\nproperty uint8 a_1\nend_header\n",
       true},
      {"leading blank", "ply\n format ascii 1.0\nend_header\n", false},
      {"blank line", "ply\nformat ascii 1.0\n\nend_header\n", false},
      {"float64", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float64 x\nend_header\n", false},
      {"int64", "ply\nformat ascii 1.0\nelement vertex 1\nproperty int64 x\nend_header\n", false},
      {"unknown encoding", "ply\nformat binary 1.0\nend_header\n", false},
      {"not ply", "plyx\nformat ascii 1.0\nend_header\n", false},
      {"negative row count", "ply\nformat ascii 1.0\nelement vertex -1\nproperty float x\nend_header\n", false},
      {"eleven digits", "ply\nformat ascii 1.0\nelement vertex 12345678901\nend_header\n", false},
      {"count followed by a letter", "ply\nformat ascii 1.0\nelement vertex 3x\nend_header\n", false},
      {"property before element", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", false},
      {"no end_header", "ply\nformat ascii 1.0\nelement vertex 1\n", false},
      {"end_header without line feed", "ply\nformat ascii 1.0\nend_header", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.header);
    EXPECT_EQ(PlyParser(in).isValid(), c.valid);
  }
  // Leading zeros do not count as digits; the value keeps its low 32 bits.
  std::istringstream in("ply\nformat ascii 1.0\nelement a 0000000000004\nelement b 4294967297\nend_header\n");
  PlyParser parser(in);
  ASSERT_TRUE(parser.isValid());
  EXPECT_EQ(parser.elements()[0].rowCount, 4u);
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1. It has ten digits and is accepted, while the
  // eleven digits in the table are refused.
  EXPECT_EQ(parser.elements()[1].rowCount, 1u);
}

TEST(PlyParser, BigAndLittleEndianFilesLoadTheSameValues) {
  // Results are collected for both byte orders and compared after the loop, against the expected
  // values and against each other.
  std::vector<std::vector<float>> floats;
  std::vector<std::vector<int>> lists;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    std::istringstream in(binaryPly(big));
    PlyParser parser(in);
    ASSERT_TRUE(parser.isValid());
    ASSERT_TRUE(parser.loadElement());
    const uint32_t xyz[3] = {0, 1, 2};
    // Two rows of three properties, stored row by row in the order of the index list.
    std::vector<float> positions(6);
    ASSERT_TRUE(parser.copyPropertiesAsFloat(3, xyz, positions.data()));
    floats.push_back(positions);
    parser.advanceElement();
    ASSERT_TRUE(parser.loadElement());
    // The second face row has one entry, so not all rows are triangles.
    EXPECT_TRUE(parser.hasNonTriangleRows(0));
    // The list entries of all rows follow one another without their lengths: three from the first
    // row and one from the second make four.
    std::vector<int> ids(4);
    ASSERT_TRUE(parser.copyListAsInt(0, ids.data()));
    lists.push_back(ids);
    const uint32_t q = 1;
    std::vector<float> qs(2);
    ASSERT_TRUE(parser.copyPropertiesAsFloat(1, &q, qs.data()));
    EXPECT_EQ(qs, (std::vector<float>{0.5f, 1.5f}));
    // Asking for the wrong kind of property returns false but leaves the parser valid, as the
    // check at the end of the loop shows.
    EXPECT_FALSE(parser.copyListAsInt(1, ids.data()));  // not a list
    parser.advanceElement();
    // Moving past the last element gives a null current element. That is the normal end of the
    // file, not an error.
    EXPECT_EQ(parser.currentElement(), nullptr);
    EXPECT_TRUE(parser.isValid());
  }
  // Exact comparison works because a float can hold each of these values exactly, 3000000000
  // included.
  EXPECT_EQ(floats[0], (std::vector<float>{1.5f, -2.f, 3e9f, -0.25f, 7.f, 8.f}));
  EXPECT_EQ(floats[1], floats[0]);
  EXPECT_EQ(lists[0], (std::vector<int>{0, 1, 2, -5}));
  EXPECT_EQ(lists[1], lists[0]);
}

TEST(PlyParser, AsciiRowsAndNumbers) {
  // One float and one uchar per row, so a case shows both how decimals are read and how integers
  // are reduced: 257 modulo 256 gives 1. A row is one line; values beyond the declared two are
  // ignored, but a value may not come from the next line.
  const std::string header = "ply\nformat ascii 1.0\nelement v 1\nproperty float a\nproperty uchar b\nend_header\n";
  const struct {
    const char* what;
    std::string row;
    bool valid;
    float a;
    int b;
  } cases[] = {
      {"exponent", "1.5e2 7\n", true, 150, 7},
      {"leading point", ".5 7\n", true, 0.5f, 7},
      {"trailing point", "5. 7\n", true, 5, 7},
      {"signs", "-2 +3\n", true, -2, 3},
      {"reduced to the width", "1 257\n", true, 1, 1},
      {"extra values", "1 2 3 4\n", true, 1, 2},
      {"tabs and CR", "1\t2 \r\n", true, 1, 2},
      {"two points", "1.2.3 7\n", false, 0, 0},
      {"letter after a float", "1x 7\n", false, 0, 0},
      {"exponent without digits", "1e 7\n", false, 0, 0},
      {"row split over two lines", "1\n7\n", false, 0, 0},
      {"no final line feed", "1 7", false, 0, 0},
      {"blanks at the start of the data", " \t1 7\n", true, 1, 7},
      {"empty line before the row", "\n1 7\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(header + c.row);
    PlyParser parser(in);
    ASSERT_TRUE(parser.isValid());
    EXPECT_EQ(parser.loadElement(), c.valid);
    // A row that cannot be read makes the whole parser invalid, not just this call.
    EXPECT_EQ(parser.isValid(), c.valid);
    // A failed load leaves no row to copy from.
    if (!c.valid) continue;
    const uint32_t idx[2] = {0, 1};
    float values[2];
    ASSERT_TRUE(parser.copyPropertiesAsFloat(2, idx, values));
    EXPECT_FLOAT_EQ(values[0], c.a);
    EXPECT_EQ(values[1], float(c.b));
  }
}

TEST(PlyParser, SkipsElementsLargerThanTheWindowAndReadsTheNextOne) {
  for (const char* encoding : {"binary_little_endian", "ascii"}) {
    SCOPED_TRACE(encoding);
    const bool ascii = std::string(encoding) == "ascii";
    // Elements a and b must both be larger than the parser's read window, so that loading or
    // skipping them has to refill it. In binary, b takes 40000 * (1 + 2 * 4) = 360000 bytes.
    const int big = 40000;  // 480 KB binary, more in ASCII
    std::string bytes = std::string("ply\nformat ") + encoding + " 1.0\nelement a " + std::to_string(big) +
                        "\nproperty float x\nproperty float y\nproperty float z\nelement b " +
                        std::to_string(big) + "\nproperty list uchar int i\nelement c 2\nproperty int v\nend_header\n";
    for (int r = 0; r < big; ++r)
      for (int k = 0; k < 3; ++k) {
        if (ascii) bytes += std::to_string(r) + (k < 2 ? " " : "\n");
        else put(bytes, float(r));
      }
    for (int r = 0; r < big; ++r) {
      if (ascii) bytes += "2 " + std::to_string(r) + " 5\n";
      else {
        put<uint8_t>(bytes, 2);
        put<int32_t>(bytes, r);
        put<int32_t>(bytes, 5);
      }
    }
    if (ascii) bytes += "11\n12\n";
    else {
      put<int32_t>(bytes, 11);
      put<int32_t>(bytes, 12);
    }
    // The first element is left in two ways, skipped unread and after a full load. Both must end
    // at the same place in the stream.
    for (bool loadFirst : {false, true}) {
      SCOPED_TRACE(loadFirst);
      std::istringstream in(bytes);
      PlyParser parser(in);
      ASSERT_TRUE(parser.isValid());
      if (loadFirst) {
        ASSERT_TRUE(parser.loadElement());
        const uint32_t z = 2;
        std::vector<float> zs(big);
        ASSERT_TRUE(parser.copyPropertiesAsFloat(1, &z, zs.data()));
        // The last row holds 39999, which a float stores exactly, so a row lost or repeated at a
        // window boundary would show here.
        EXPECT_EQ(zs.back(), float(big - 1));
      }
      parser.advanceElement();
      // Element b is never loaded. Its rows contain lists, so skipping it means reading the length
      // of each row to find where the next one starts.
      parser.advanceElement();
      ASSERT_TRUE(parser.loadElement());
      ASSERT_EQ(parser.currentElement()->name, "c");
      const uint32_t v = 0;
      float values[2];
      ASSERT_TRUE(parser.copyPropertiesAsFloat(1, &v, values));
      // Values 11 and 12 appear only if both skips ended exactly at the first byte of c; an offset
      // error would give other numbers.
      EXPECT_EQ(values[0], 11.f);
      EXPECT_EQ(values[1], 12.f);
    }
  }
}

TEST(PlyParser, BadListLengthsAndHugeCountsMakeItInvalidAtOnce) {
  // The headers are well formed, so the parser is valid until loadElement meets the data. The time
  // limit shows that a count of two billion is rejected from the little data there is, without
  // working through that many rows.
  const struct {
    const char* what;
    std::string header;
    std::string data;
  } cases[] = {
      {"ascii length -1", "element f 1\nproperty list char int i\n", "-1\n"},
      {"ascii float length type", "element f 1\nproperty list float int i\n", "3 0 1 2\n"},
      {"ascii length past the data", "element f 1\nproperty list uint int i\n", "4000000000 1\n"},
      {"two billion rows", "element vertex 2000000000\nproperty float x\n", "0\n1\n"},
      {"two billion list rows", "element f 2000000000\nproperty list uchar int i\n", "3 0 1 2\n"},
      {"token longer than the window", "element v 1\nproperty float x\n", std::string(200000, '1') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in("ply\nformat ascii 1.0\n" + c.header + "end_header\n" + c.data);
    PlyParser parser(in);
    ASSERT_TRUE(parser.isValid());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(parser.loadElement());
    EXPECT_FALSE(parser.isValid());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // Binary lengths are given as raw little-endian bytes. The last one is hexadecimal 10000000, or
  // 268435456 entries, with only 12 bytes behind it. The explicit sizes 4 and 8 are needed because
  // a string built from a bare literal would stop at the first zero byte.
  const struct {
    const char* what;
    std::string countType;
    std::string length;
  } binary[] = {
      {"signed -1", "char", std::string(1, '\xff')},
      {"NaN float length", "float", std::string("\x00\x00\xc0\x7f", 4)},
      {"infinite double length", "double", std::string("\x00\x00\x00\x00\x00\x00\xf0\x7f", 8)},
      {"length past the data", "uint", std::string("\x00\x00\x00\x10", 4)},
  };
  for (const auto& c : binary) {
    SCOPED_TRACE(c.what);
    // Skipping has to trust the list length as much as loading does, so advanceElement must also
    // reject a bad one. It returns no result to test, which leaves isValid to show the failure.
    for (bool load : {true, false}) {
      std::istringstream in("ply\nformat binary_little_endian 1.0\nelement f 1\nproperty list " + c.countType +
                            " int i\nend_header\n" + c.length + std::string(12, '\0'));
      PlyParser parser(in);
      ASSERT_TRUE(parser.isValid());
      if (load) EXPECT_FALSE(parser.loadElement());
      else parser.advanceElement();
      EXPECT_FALSE(parser.isValid());
    }
  }
}

TEST(PlyParser, FloatListValuesConvertOnlyWithinTheIntRange) {
  // The first entry names std::pair so that the type of the list can be deduced; the plain braces
  // after it then convert to that type. Accepted values lose their fraction towards zero: 2.9
  // gives 2 and -2.9 gives -2. 3e9 is above the largest int, 2147483647.
  for (const auto& [value, ok] : {std::pair{2.9, true}, {-2.9, true}, {3e9, false}, {std::nan(""), false}}) {
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement f 1\nproperty list uchar double i\nend_header\n";
    put<uint8_t>(bytes, 1);
    put<double>(bytes, value);
    std::istringstream in(bytes);
    PlyParser parser(in);
    // Loading succeeds for all four values, since the row itself is well formed. The range is
    // checked when the value is converted.
    ASSERT_TRUE(parser.loadElement());
    int out = 0;
    EXPECT_EQ(parser.copyListAsInt(0, &out), ok) << value;
    // Converting 3e9 or NaN to int is undefined in C++, so int(value) is evaluated only for the
    // values that fit.
    if (ok) {
      EXPECT_EQ(out, int(value));
    }
  }
}

// Binary rows without properties take no bytes: a small count is harmless,
// loaded or skipped, while a count past the file's size is refused before any
// row is walked (it used to spin through two billion empty rows).
TEST(PlyParser, BinaryElementsWithoutPropertiesAreBoundedByTheFileSize) {
  for (bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::string format = bigEndian ? "binary_big_endian" : "binary_little_endian";
    for (bool load : {true, false}) {
      // Five empty rows take no bytes, so the short belonging to v comes right after the header.
      // Reading -2 below shows that neither loading nor skipping them consumed anything.
      std::string bytes = "ply\nformat " + format + " 1.0\nelement empty 5\nelement v 1\nproperty short x\nend_header\n";
      putOrdered<int16_t>(bytes, -2, bigEndian);
      std::istringstream in(bytes);
      PlyParser parser(in);
      ASSERT_TRUE(parser.isValid());
      if (load) {
        EXPECT_TRUE(parser.loadElement());
      }
      parser.advanceElement();
      ASSERT_TRUE(parser.loadElement());
      float x = 0;
      const uint32_t index = 0;
      ASSERT_TRUE(parser.copyPropertiesAsFloat(1, &index, &x));
      EXPECT_EQ(x, -2.f);
    }
    // The file is only its header, about 65 bytes, so even 200 rows exceed its size. The 5 rows
    // above stay below it and are accepted.
    for (const char* count : {"2147483647", "3000000", "200"}) {
      SCOPED_TRACE(count);
      std::istringstream in("ply\nformat " + format + " 1.0\nelement empty " + count + "\nend_header\n");
      // The clock starts before the constructor because the count is already refused there:
      // isValid is false before any load is tried.
      const auto start = std::chrono::steady_clock::now();
      PlyParser parser(in);
      EXPECT_FALSE(parser.isValid());
      EXPECT_FALSE(parser.loadElement());
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
  }
}
