/*
 * Builds a TriangleSoup from the elements a PlyParser offers one after another. readPly loads the
 * vertex and face elements as they come, copies out what it needs before advanceElement releases
 * the rows, and stops once it has both. Rows that are not triangles need the positions already at
 * hand, because larger polygons are clipped by their geometry; a pure triangle list may come
 * first. Corner indices are therefore tested against the vertex count only at the end, whichever
 * order the file has.
 */
#include "Tessel/formats/PlyMeshLoader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Tessel/formats/TextInput.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold {

namespace {

constexpr float kPi = 3.1415927f;
// Sort key for a corner that is not convex: larger than any result of atan2, so such corners come
// after the convex ones in the ordered set.
constexpr float kReflex = 10000.f;

}  // namespace

size_t triangulatePolygon(size_t n, const float* positions, size_t vertexCount, const int* ids, int* destination) {
  if (n < 3) return 0;
  if (n == 3) {
    std::copy(ids, ids + 3, destination);
    return 1;
  }
  if (n == 4) {
    // Both halves share the diagonal from corner 1 to corner 3 and keep the winding of the row. No
    // position is read, so the ids need no range test here.
    const int quad[6] = {ids[0], ids[1], ids[3], ids[2], ids[3], ids[1]};
    std::copy(quad, quad + 6, destination);
    return 2;
  }
  // Positions are looked up by id from here on, so one corner out of range makes the whole row
  // yield nothing.
  for (size_t k = 0; k < n; ++k)
    if (ids[k] < 0 || size_t(ids[k]) >= vertexCount) return 0;

  auto position = [&](size_t k) {
    const float* p = positions + 3 * size_t(ids[k]);
    return Vector3f(p[0], p[1], p[2]);
  };
  // Plane frame at corner 0: corner 1 on the first axis, the last corner on
  // the positive side of the second, so the polygon runs counter-clockwise.
  const Vector3f p0 = position(0);
  const Vector3f u = (position(1) - p0).normalized();
  const Vector3f w = (position(n - 1) - p0).normalized();
  const Vector3f normal = cross(u, w).normalized();
  const Vector3f v = cross(normal, u).normalized();
  std::vector<Vector2f> flat(n);
  for (size_t k = 0; k < n; ++k) {
    const Vector3f d = position(k) - p0;
    flat[k] = {dot(d, u), dot(d, v)};
  }
  // A doubly linked ring of the corners not yet cut; for n = 5 next starts as 1, 2, 3, 4, 0 and
  // prev as 4, 0, 1, 2, 3.
  std::vector<size_t> next(n), prev(n);
  for (size_t k = 0; k < n; ++k) {
    next[k] = (k + 1) % n;
    prev[k] = (k + n - 1) % n;
  }
  // Interior angle, turning counter-clockwise from the edge to the next corner to the edge to the
  // previous one. Leaving q unnormalized is harmless, as atan2 depends only on the ratio.
  auto angleAt = [&](size_t k) {
    Vector2f d = flat[next[k]] - flat[k];
    d.normalize();
    const Vector2f q = flat[prev[k]] - flat[k];
    const float a = std::atan2(cross(d, q), dot(d, q));
    // NaN from a degenerate polygon fails the comparison too and becomes kReflex; as a key it
    // would break the order of the set.
    return a > 0 && a < kPi ? a : kReflex;
  };
  // Walking the ring from the current corner meets the remaining corners in
  // cyclic order of their numbers (clipping keeps that order), so the first
  // of several smallest angles is the least number at or after the current
  // corner, else the least number overall. An ordered set finds it without
  // walking the ring, which keeps huge polygons from taking quadratic time.
  std::vector<float> angle(n);
  std::set<std::pair<float, size_t>> ears;
  for (size_t k = 0; k < n; ++k) ears.emplace(angle[k] = angleAt(k), k);
  // The old pair must leave the set before angle[k] changes, since that stored angle is the key by
  // which it is found.
  auto update = [&](size_t k) {
    ears.erase({angle[k], k});
    ears.emplace(angle[k] = angleAt(k), k);
  };
  size_t current = 0;
  int* out = destination;
  auto emit = [&](size_t k) {
    *out++ = ids[k];
    *out++ = ids[next[k]];
    *out++ = ids[prev[k]];
  };
  // Cuts n - 3 ears and leaves a ring of three corners for the last emit: n = 6 gives 3 + 1 = 4
  // triangles.
  for (size_t step = 0; step + 3 < n; ++step) {
    const float smallest = ears.begin()->first;
    // With the smallest angle at corners 1 and 4, current = 3 finds 4, while current = 5 finds no
    // equal angle and wraps to 1.
    auto it = ears.lower_bound({smallest, current});
    if (it == ears.end() || it->first != smallest) it = ears.begin();
    const size_t ear = it->second;
    emit(ear);
    ears.erase(it);
    const size_t a = prev[ear], b = next[ear];
    next[a] = b;
    prev[b] = a;
    // Keeps current on the ring, which the final emit relies on. Only the two neighbours of the
    // ear change their angle.
    if (current == ear) current = b;
    update(a);
    update(b);
  }
  emit(current);
  return n - 2;
}

// The element must be loaded, and the destination must hold 3 * (n - 2) ints for each row of n >=
// 3 corners. Pure triangle lists are copied in one go, others row by row, packed without gaps.
bool copyFacesAsTriangles(const PlyParser& parser, uint32_t propertyIndex, const float* positions,
                          size_t vertexCount, int* destination, size_t& written) {
  written = 0;
  const PlyElementInfo* element = parser.currentElement();
  if (!element || propertyIndex >= element->properties.size()) return false;
  if (!parser.hasNonTriangleRows(propertyIndex)) {
    // A property that is not a list leaves its corners at 0: every such
    // triangle repeats one vertex, which the mesh build skips.
    const PlyPropertyInfo& p = element->properties[propertyIndex];
    if (p.isList() && !parser.copyListAsInt(propertyIndex, destination)) return false;
    written = p.isList() ? p.listValues.size() / plyValueSize(p.valueType) / 3 : element->rowCount;
    return true;
  }
  const PlyPropertyInfo& p = element->properties[propertyIndex];
  const size_t size = plyValueSize(p.valueType);
  const uint8_t* values = p.listValues.data();
  std::vector<int> row;
  for (const uint32_t count : p.rowCounts) {
    row.resize(count);
    for (uint32_t k = 0; k < count; ++k)
      if (!PlyParser::valueAsInt(p.valueType, values + size_t(k) * size, row[k])) return false;
    // Moves past the whole row even if it yields no triangle, or the next row would start at the
    // wrong value.
    values += size_t(count) * size;
    const size_t triangles = triangulatePolygon(count, positions, vertexCount, row.data(), destination + 3 * written);
    written += triangles;
  }
  return true;
}

std::optional<TriangleSoup> readPly(std::istream& in, std::string* why) {
  try {
    PlyParser parser(in);
    auto failed = [&](std::string text) {
      io::explain(why, std::move(text));
      return std::nullopt;
    };
    if (!parser.isValid()) return failed(parser.failure());
    TriangleSoup soup;
    size_t vertexCount = 0;
    bool havePositions = false, haveFaces = false;
    while (const PlyElementInfo* element = parser.currentElement()) {
      if (havePositions && haveFaces) break;
      if (element->name == "vertex" && !havePositions) {
        static constexpr std::string_view xyz[3] = {"x", "y", "z"};
        uint32_t indices[3];
        // False after a failed load, which also ends the loop through currentElement, or for
        // missing properties; then a later element of the same name may still serve.
        if (parser.loadElement() && parser.propertyIndices(3, xyz, indices)) {
          vertexCount = element->rowCount;
          soup.positions.resize(3 * vertexCount);
          if (!parser.copyPropertiesAsFloat(3, indices, soup.positions.data())) return failed(parser.failure());
          havePositions = true;
        }
      } else if (element->name == "face" && !haveFaces) {
        const uint32_t index = parser.loadElement() ? parser.propertyIndex("vertex_indices") : PlyParser::kNotFound;
        if (index != PlyParser::kNotFound) {
          const PlyPropertyInfo& p = element->properties[index];
          const bool polygons = parser.hasNonTriangleRows(index);
          if (polygons && !havePositions) {
            std::cerr << "Error: need vertex positions to triangulate faces.\n";
            return failed("element \"face\" holds polygons and comes before the vertex positions");
          }
          uint64_t triangles = element->rowCount;
          if (polygons) {
            triangles = 0;
            for (const uint32_t n : p.rowCounts) triangles += n >= 3 ? n - 2 : 0;
          }
          // An upper bound, cut down to `written` afterwards: rows of 3, 5 and 2 corners reserve 1
          // + 3 + 0 = 4 triangles. The zeros are what a property that is not a list leaves as
          // corners.
          soup.indices.assign(size_t(3 * triangles), 0);
          size_t written = 0;
          // A corner that does not convert to int leaves the parser valid and its failure() empty,
          // so that case needs a text of its own.
          if (!copyFacesAsTriangles(parser, index, soup.positions.data(), vertexCount, soup.indices.data(), written))
            return failed(parser.isValid() ? "element \"face\": its corners cannot be read" : parser.failure());
          soup.indices.resize(3 * written);
          haveFaces = true;
        }
      }
      parser.advanceElement();
    }
    if (!parser.isValid()) return failed(parser.failure());
    if (!havePositions) return failed("no element \"vertex\" with the properties x, y and z");
    if (!haveFaces) return failed("no element \"face\" with the list property \"vertex_indices\"");
    if (soup.positions.empty()) return failed("element \"vertex\" has no rows");
    if (soup.indices.empty()) return failed("element \"face\" gives no triangles");
    // Faces may come before the vertices; only now is the range known.
    for (size_t i = 0; i < soup.indices.size(); ++i) {
      const int c = soup.indices[i];
      if (c >= 0 && size_t(c) < vertexCount) continue;
      // Counts triangles of the soup from 1, not rows of the file: index 7 lies in triangle 7 / 3
      // + 1 = 3.
      return failed(fmt::format("element \"face\", triangle {}: corner {} names no vertex; the file has {} vertices",
                                i / 3 + 1, c, vertexCount));
    }
    return soup;
  } catch (const std::exception& e) {
    std::cout << "Read ply failed\n" << e.what() << "\n";
    io::explain(why, fmt::format("the sizes the header declares cannot be held ({})", e.what()));
    return std::nullopt;
  }
}

std::optional<TriangleSoup> readPlyFile(const std::filesystem::path& path, std::string* why) {
  // Binary mode, because newline translation would alter binary values and the byte offsets the
  // parser computes.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    io::explain(why, io::openFailure());
    return std::nullopt;
  }
  return readPly(in, why);
}

}  // namespace wold
