// The C++ members of the handle class, used as a C++ host would: against the
// shared libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Capsa/CapsaText.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/GeneratedMeshes.h"
#include "support/LogCapture.h"

using namespace wold;

namespace {

// Builds a new mesh on each call. A grid of 2 has 9 vertices and 8 faces, the numbers the tests
// below rely on.
std::shared_ptr<Tessel> gridMesh(int n) {
  const generated::FlatMesh g = generated::grid(n);
  return std::make_shared<Tessel>(g.coords, g.indices);
}

}  // namespace

TEST(CapsaMembers, InstanceCountFollowsEveryObject) {
  // The count covers all live objects in the process, so each check is relative to this starting
  // value.
  const int start = Capsa::InstanceCount();
  EXPECT_EQ(Capsa::Create(nullptr, true), nullptr);
  EXPECT_EQ(Capsa::InstanceCount(), start);

  Capsa* a = Capsa::Create(gridMesh(2), false);
  // Creates from a mesh reference, while the other two calls pass a shared pointer and a flag.
  // Three objects are made and this one is destroyed first, leaving start + 2.
  Capsa* b = Capsa::Create(*a->GetMesh());
  Capsa* c = Capsa::Create(a->GetMesh(), true);
  EXPECT_TRUE(Capsa::Destroy(b));
  EXPECT_EQ(Capsa::InstanceCount(), start + 2);
  {
    // A stack object made by the copy constructor counts as an instance and shares the mesh
    // pointer of its source.
    Capsa copy(*a);
    EXPECT_EQ(Capsa::InstanceCount(), start + 3);
    EXPECT_EQ(copy.GetMesh(), a->GetMesh());
    // A live object that Create did not make is a handle for the exports but cannot be freed.
    EXPECT_EQ(Wold_ValidFaceCount(&copy), 8);
    EXPECT_FALSE(Capsa::Destroy(&copy));
    // Assignment switches the object to the other mesh but makes no new instance, so the count
    // stays.
    copy = *c;
    EXPECT_EQ(copy.GetMesh(), c->GetMesh());
    EXPECT_EQ(Capsa::InstanceCount(), start + 3);
  }
  EXPECT_EQ(Capsa::InstanceCount(), start + 2);
  EXPECT_TRUE(Capsa::Destroy(a));
  // The second destroy of the same pointer is answered with false, so a repeated call is harmless
  // to the count.
  EXPECT_FALSE(Capsa::Destroy(a));
  EXPECT_TRUE(Capsa::Destroy(c));
  EXPECT_FALSE(Capsa::Destroy(nullptr));
  EXPECT_EQ(Capsa::InstanceCount(), start);
}

TEST(CapsaMembers, SharedHandlesSeeEachOthersEditsAndCopiesDoNot) {
  const std::shared_ptr<Tessel> mesh = gridMesh(2);
  // With false the handle shares the given mesh, and with true it gets a copy of its own. Removing
  // face 0 through one handle thus shows in b but not in deep.
  Capsa* a = Capsa::Create(mesh, false);
  Capsa* b = Capsa::Create(mesh, false);
  Capsa* deep = Capsa::Create(mesh, true);
  a->GetMesh()->RemoveFace(FaceId(0));
  EXPECT_FALSE(b->GetMesh()->Valid(FaceId(0)));
  EXPECT_TRUE(deep->GetMesh()->Valid(FaceId(0)));
  Capsa::Destroy(a);
  // The mesh outlives the handle a because ownership is shared: 8 faces less the removed one
  // leaves 7.
  EXPECT_EQ(Wold_ValidFaceCount(b), 7);
  Capsa::Destroy(b);
  Capsa::Destroy(deep);
}

TEST(CapsaMembers, TheTreeIsTheMeshsCachedOneAndFollowsEdits) {
  Capsa* h = Capsa::Create(gridMesh(2), false);
  const WoldAABBTree& tree = h->GetAABBTree();
  // Equal addresses show that the handle passes on the mesh's own cached tree instead of building
  // another.
  EXPECT_EQ(&tree, &h->GetMesh()->GetAABBTree(false));
  // Rows hold 3 vertices, so vertex 8 = 2 * 3 + 2 is the corner (2, 2), the closest to (2.1, 2.1).
  EXPECT_EQ(tree.FindNearestVertex(Vector3d(2.1, 2.1, 0)), VertId(8));
  h->GetMesh()->SetVertex(VertId(8), Vector3d(9, 9, 0));
  EXPECT_EQ(h->GetAABBTree().FindNearestVertex(Vector3d(9, 9, 0)), VertId(8));
  Capsa::Destroy(h);
}

TEST(CapsaMembers, PackingWithMapsOfTheWrongLengths) {
  const testlog::LogCapture log;
  Capsa* h = Capsa::Create(gridMesh(2), false);
  ASSERT_TRUE(h->GetMesh()->RemoveVertex(VertId(8)));  // the corner and its face
  // The mesh has 9 raw vertices and 8 raw faces, so one map is too long and the other too short.
  // The filler 7 makes an entry that was not written stand out, except at index 7 of the vertex
  // map, where 7 is also the right answer.
  std::vector<int> vertices(12, 7), faces(3, 7);
  NativeArrayBridge<int> vmap{vertices.data(), vertices.size()}, fmap{faces.data(), faces.size()};
  h->PackMesh(vmap, fmap);
  const std::vector<std::string> lines = log.texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "oldToNewFaceMap size is not matching raw face count");
  EXPECT_EQ(lines[1], "oldToNewVertMap size is not matching raw vertex count");
  // Vertices 0 to 7 keep their ids, 8 was removed, and the entries 9 to 11 beyond the mesh are set
  // to -1 as well.
  EXPECT_EQ(vertices, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}));
  EXPECT_EQ(faces, std::vector<int>({0, 1, 2}));  // as far as the short map reaches
  // A wrong map length is logged but does not stop the packing: 9 vertices less one leaves 8.
  EXPECT_EQ(h->GetMesh()->RawVertexCount(), 8u);
  Capsa::Destroy(h);
}

TEST(CapsaMembers, ProgressAdapterNeverAsksToStop) {
  // A null callback gives an empty function, so callers have to test it before calling.
  EXPECT_FALSE(toProgressCallback(nullptr));
  // Static so that the lambda can reach it without a capture, which lets it convert to a plain
  // function pointer.
  static std::vector<float> seen;
  seen.clear();
  const ProgressFn progress = toProgressCallback([](float f) { seen.push_back(f); });
  // The host's callback returns nothing, so the adapter supplies true, the answer that lets the
  // work go on.
  EXPECT_TRUE(progress(0.25f));
  EXPECT_TRUE(progress(1.0f));
  EXPECT_EQ(seen, std::vector<float>({0.25f, 1.0f}));
}

TEST(CapsaText, Utf8ToCodePointsDecodesOrFailsWithItsReason) {
  const testlog::LogCapture log;
  // A null message marks input that decodes. For C3 A9 the low five bits of the first byte, 3,
  // move up by six and the low six bits of the second, 0x29, are added: 0xC0 + 0x29 = 0xE9. A
  // failure discards what was decoded so far, so "ab" followed by a cut sequence gives an empty
  // string.
  const struct {
    const char* bytes;
    std::u32string expect;
    const char* message;
  } cases[] = {
      {"\xC3\xA9", U"\u00E9", nullptr},
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u20AC\U0001F600", nullptr},
      {"\xC3\x41", U"\u00C1", nullptr},  // the continuation byte is not checked
      {"\xC3", U"", "Invalid UTF-8: Expected 2-byte sequence but found less data."},
      {"ab\xE2\x82", U"", "Invalid UTF-8: Expected 3-byte sequence but found less data."},
      {"\xF0\x9F\x98", U"", "Invalid UTF-8: Expected 4-byte sequence but found less data."},
      {"\x80", U"", "Invalid UTF-8: Unexpected byte sequence."},
      {"ok\xFF", U"", "Invalid UTF-8: Unexpected byte sequence."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const size_t before = log.lines().size();
    EXPECT_EQ(ConvertUTF8ToUTF32(std::string(c.bytes)), c.expect);
    EXPECT_EQ(ConvertUTF8ToUTF32(c.bytes), c.expect);
    const auto lines = log.lines();
    if (!c.message) {
      EXPECT_EQ(lines.size(), before);
      continue;
    }
    // Both overloads run on each input and each logs its failure, hence two more lines than
    // before.
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines.back(), std::make_pair(4, std::string(c.message)));
  }
  EXPECT_EQ(ConvertUTF8ToUTF32(static_cast<const char*>(nullptr)), U"");
  // A string form with a zero byte inside decodes the whole string.
  EXPECT_EQ(ConvertUTF8ToUTF32(std::string("a\0b", 3)), std::u32string(U"a\0b", 3));
}

TEST(CapsaText, Utf8PathsStayUtf8AndMalformedBytesAreReplaced) {
  // Unlike the decoder to code points, this conversion does not fail on malformed input but puts
  // U+FFFD, the bytes EF BF BD, in its place. F4 90 80 80 would encode 0x110000, just past the
  // last code point 0x10FFFF, and each of its four bytes is replaced on its own.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain.stl", "plain.stl"},
      {"f\xC3\xA9lt/\xE7\xBD\x91\xE6\xA0\xBC/\xF0\x9F\x98\x80.stl", "f\xC3\xA9lt/\xE7\xBD\x91\xE6\xA0\xBC/\xF0\x9F\x98\x80.stl"},
      {"a\xC3.stl", "a\xEF\xBF\xBD.stl"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},            // a cut sequence is one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong forms are not valid
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor surrogates
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ConvertUTF8ToANSI(c.in), c.out);
    // The same bytes go through the overload for counted strings, which must give the same result.
    const CString text{c.in, int32_t(std::strlen(c.in)), 0};
    EXPECT_EQ(ConvertUTF8ToANSI(text), c.out);
  }
  EXPECT_EQ(ConvertUTF8ToANSI(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(ConvertUTF8ToANSI(CString{"text", 0, 0}), "");  // length 0 means empty
  EXPECT_EQ(ConvertUTF8ToANSI(CString{"text", 2, 0}), "text");  // otherwise read to the zero byte
}
