#include "Tessel/boolean/ConstrainedTriangulation.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <fmt/format.h>

namespace wold::alg {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<int, K>;
// Face info: reached from the outside without crossing a constraint.
using Fb = CGAL::Triangulation_face_base_with_info_2<bool, K, CGAL::Constrained_triangulation_face_base_2<K>>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;

void markOutside(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = false;
  std::vector<Cdt::Face_handle> stack{cdt.infinite_face()};
  stack.front()->info() = true;
  while (!stack.empty()) {
    const Cdt::Face_handle f = stack.back();
    stack.pop_back();
    for (int i = 0; i < 3; ++i) {
      const Cdt::Face_handle n = f->neighbor(i);
      if (n->info() || cdt.is_constrained({f, i})) continue;
      n->info() = true;
      stack.push_back(n);
    }
  }
}

}  // namespace

tl::expected<std::vector<std::array<int, 3>>, std::string> triangulateConstrained(
    const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints) {
  try {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles;
    handles.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      const size_t before = cdt.number_of_vertices();
      const Cdt::Vertex_handle v = cdt.insert(K::Point_2(points[i].x, points[i].y));
      if (cdt.number_of_vertices() == before)
        return tl::unexpected(fmt::format("duplicate point: {} and {} at ({}, {})", v->info(), i, points[i].x,
                                          points[i].y));
      v->info() = int(i);
      handles.push_back(v);
    }
    // A constraint given twice is one edge, not an intersection; the
    // triangulation would refuse the second copy as one.
    std::set<std::pair<int, int>> seen;
    for (const auto& [i, j] : constraints) {
      if (i == j) return tl::unexpected(fmt::format("constraint from point {} to itself", i));
      if (!seen.insert(std::minmax(i, j)).second) continue;
      cdt.insert_constraint(handles[size_t(i)], handles[size_t(j)]);
    }
    if (cdt.number_of_vertices() != points.size())
      return tl::unexpected(std::string("a constraint added a point"));
    markOutside(cdt);
    std::vector<std::array<int, 3>> triangles;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
      if (!f->info()) triangles.push_back({f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()});
    return triangles;
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

}  // namespace wold::alg
