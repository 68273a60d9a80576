/*
 * Splits an outline with holes into triangles by a constrained Delaunay triangulation. The loops
 * go in as constrained edges, a flood fill from outside then numbers each face by the edges
 * crossed, and faces of odd depth are returned. All loops must be in before the fill, because it
 * relies on the finished edges. Failures come back as text, and no points are added to those
 * given.
 */
#include "Tessel/text/GlyphTriangulator.h"

#include <cmath>
#include <exception>
#include <queue>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

namespace wold::glyphs {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Nesting depth of each face: crossings of constrained edges from outside.
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, CGAL::Triangulation_face_base_with_info_2<int, Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<Kernel>, FaceBase>;
// Constraints may meet at shared points but never cross: a crossing would
// need a constructed point that the walls do not have.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds,
                                                      CGAL::No_constraint_intersection_requiring_constructions_tag>;

// Checked up front because the geometric predicates need finite coordinates.
bool finite(const Polygon2& polygon) {
  for (const Vector2<double>& p : polygon)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

void insertLoop(Cdt& cdt, const Polygon2& polygon) {
  // A loop of fewer than two points has no edge, so such a hole is ignored.
  if (polygon.size() < 2) return;
  std::vector<Cdt::Vertex_handle> vertices;
  vertices.reserve(polygon.size());
  // Inserting a point at an existing position returns the vertex already there. Repeated contour
  // points thus give equal handles, which the a != b test skips, since an edge needs two different
  // ends.
  for (const Vector2<double>& p : polygon) vertices.push_back(cdt.insert(Kernel::Point_2(p.x, p.y)));
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Cdt::Vertex_handle a = vertices[i];
    const Cdt::Vertex_handle b = vertices[(i + 1) % vertices.size()];
    if (a != b) cdt.insert_constraint(a, b);
  }
}

// Breadth-first over faces: a neighbour across an unconstrained edge keeps
// the depth, across a constrained one it is one deeper; odd depths are inside.
void markDepths(Cdt& cdt) {
  // -1 marks a face as not yet visited; each face gets its depth once.
  for (Cdt::Face_handle f : cdt.all_face_handles()) f->info() = -1;
  std::queue<Cdt::Face_handle> border;
  border.push(cdt.infinite_face());
  int depth = 0;
  while (!border.empty()) {
    std::queue<Cdt::Face_handle> nextBorder;
    while (!border.empty()) {
      const Cdt::Face_handle seed = border.front();
      border.pop();
      // A face can be queued from several edges, or be reached by the fill after it was queued, so
      // seeds already numbered are skipped.
      if (seed->info() != -1) continue;
      std::queue<Cdt::Face_handle> fill;
      seed->info() = depth;
      fill.push(seed);
      while (!fill.empty()) {
        const Cdt::Face_handle f = fill.front();
        fill.pop();
        for (int k = 0; k < 3; ++k) {
          const Cdt::Face_handle g = f->neighbor(k);
          if (g->info() != -1) continue;
          if (cdt.is_constrained(Cdt::Edge(f, k))) {
            // Held back until the whole current depth is filled. For a ring-shaped letter the
            // outside gets 0, the body 1 and the hole 2.
            nextBorder.push(g);
          } else {
            g->info() = depth;
            fill.push(g);
          }
        }
      }
    }
    border = std::move(nextBorder);
    ++depth;
  }
}

}  // namespace

tl::expected<std::vector<Triangle2>, std::string> triangulatePolygon(const Polygon2& outline,
                                                                    const std::vector<Polygon2>& holes) {
  if (outline.size() < 3) return tl::unexpected(std::string("outline has fewer than three points"));
  bool allFinite = finite(outline);
  for (const Polygon2& hole : holes) allFinite = allFinite && finite(hole);
  if (!allFinite) return tl::unexpected(std::string("contour point is not a finite number"));

  Cdt cdt;
  try {
    insertLoop(cdt, outline);
    for (const Polygon2& hole : holes) insertLoop(cdt, hole);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string("contours cross: ") + e.what());
  }
  markDepths(cdt);

  std::vector<Triangle2> triangles;
  for (Cdt::Face_handle f : cdt.finite_face_handles()) {
    // Depth alone decides, so the direction in which outline and holes run does not matter here.
    if (f->info() % 2 != 1) continue;
    Triangle2 t;
    for (int k = 0; k < 3; ++k) {
      const Kernel::Point_2& p = f->vertex(k)->point();
      // Corners keep the triangulation's counter-clockwise order and the coordinates as inserted,
      // so they match the contour points exactly.
      t[size_t(k)] = {p.x(), p.y()};
    }
    triangles.push_back(t);
  }
  return triangles;
}

}  // namespace wold::glyphs
