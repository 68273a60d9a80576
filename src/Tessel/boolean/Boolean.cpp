/*
 * Computes a boolean of two triangle meshes by cutting each along the curves where they cross and
 * joining the pieces the operation keeps. Crossings are searched and ordered into contours, and
 * faces that hold a whole contour are subdivided and the search repeated, because a cut needs
 * contours that run over edges of both meshes. The two meshes are then cut in parallel and their
 * cut loops handed to the assembly step. The entry points differ in whether they copy their
 * inputs; they all end in one pipeline that works on meshes it owns and may alter. Failures and
 * cancellation come back as error text in the result.
 */
#include "Tessel/boolean/Boolean.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <tbb/task_group.h>

#include "Tessel/boolean/BooleanAssembly.h"
#include "Tessel/boolean/CollidingEdgeTris.h"
#include "Tessel/boolean/CutMesh.h"
#include "Tessel/boolean/LeftFaceFlood.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/geometry/CanceledError.h"
#include "Tessel/paths/AlgRegionBoundary.h"

namespace wold::alg {

namespace {

// Passes count from 0, and a loop that ends on pass 100 is reported as a failure however it ended,
// so only passes 0 to 99 can lead to a cut.
constexpr int kLonePassLimit = 100;

BooleanResult failure(std::string text) {
  BooleanResult r;
  r.error = std::move(text);
  return r;
}

BooleanResult canceled() { return failure(canceledError().value()); }

// Contours whose crossings are all edges of one mesh: they cross no edge of
// the other, so they lie inside one of its faces.
std::vector<size_t> findLoneContours(const ContinuousContours& contours) {
  std::vector<size_t> lone;
  for (size_t i = 0; i < contours.size(); ++i) {
    const IntersectionContour& c = contours[i];
    // An empty contour would otherwise count as lone, and the pipeline reads the front crossing of
    // each lone contour.
    if (c.empty()) continue;
    bool same = true;
    for (const VariableEdgeTri& x : c) same = same && x.isEdgeATriB == c.front().isEdgeATriB;
    if (same) lone.push_back(i);
  }
  return lone;
}

void eraseLoneContours(ContinuousContours& contours) {
  const std::vector<size_t> lone = findLoneContours(contours);
  // The indices ascend, so erasing from the last one keeps the earlier ones valid.
  for (auto it = lone.rbegin(); it != lone.rend(); ++it) contours.erase(contours.begin() + std::ptrdiff_t(*it));
}

// Whether a lone contour made of the mesh's edges cuts off a region of it.
bool edgeRegionSeparates(const Tessel& mesh, const OneMeshContour& contour) {
  // The faces left of the crossed edges form a strip. A flood starts from the first boundary loop
  // of that strip, and if it reaches the face right of the loop's first half-edge, both sides are
  // connected elsewhere and nothing is cut off. Each point must lie on an edge, or std::get
  // throws.
  FaceBitSet marked(mesh.RawFaceCount());
  for (const OneMeshContourPoint& p : contour.points) {
    const FaceId f = mesh.HELeft(std::get<HEdgeId>(p.element));
    if (f.id >= 0 && size_t(f.id) < marked.size()) marked.set(f);
  }
  const BoundaryLoops loops = findRegionBoundary(mesh, &marked);
  if (loops.empty() || loops.front().empty()) return false;
  LeftFaceFlood flood(mesh);
  flood.addSeeds(loops.front());
  const FaceBitSet flooded = flood.run();
  return !flooded.test(mesh.HERight(loops.front().front()));
}

// Drops the lone contours that enclose no area on the fixed mesh and whose
// edges on the other mesh cut off a region: subdividing cannot resolve them.
void dropFlatLoneContours(const Tessel& other, std::vector<OneMeshContour>& onFixed,
                          std::vector<OneMeshContour>& onOther) {
  // Runs backwards so that an erase does not shift the contours still to be looked at. Both lists
  // lose the same index, which keeps them paired.
  for (size_t k = onFixed.size(); k-- > 0;) {
    const OneMeshContour& c = onFixed[k];
    if (!c.closed) continue;
    Vector3d area;
    // The sum is twice the vector area of the closed polygon. A contour that goes from p to q and
    // back gives p x q + q x p = 0. The float cast below also turns squares too small for a float
    // into zero.
    for (size_t j = 1; j < c.points.size(); ++j) area += cross(c.points[j - 1].position, c.points[j].position);
    if (float(area.lengthSq()) != 0.0f || k >= onOther.size() || !edgeRegionSeparates(other, onOther[k])) continue;
    onFixed.erase(onFixed.begin() + std::ptrdiff_t(k));
    onOther.erase(onOther.begin() + std::ptrdiff_t(k));
  }
}

ContinuousContours pick(const ContinuousContours& contours, const std::vector<size_t>& indices) {
  ContinuousContours out;
  out.reserve(indices.size());
  for (const size_t i : indices) out.push_back(contours[i]);
  return out;
}

// Makes the cut-to-input face map refer to the input's faces rather than to
// the faces the lone subdivisions made.
void remapThroughSubdivisions(std::vector<FaceId>* faceMap, const HashMap<FaceId, FaceId>& newToOld) {
  if (!faceMap || newToOld.empty()) return;
  std::vector<FaceId>& map = *faceMap;
  // Each index writes its own slot and the hash map is only read, so the loop needs no lock.
  // Negative entries stay as they are, and so do faces that were not subdivided. One lookup is
  // made per face, so newToOld has to lead straight to an input face even after several passes.
  Parallel::For(size_t(0), map.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    if (map[i].id < 0) return;
    const auto it = newToOld.find(map[i]);
    if (it != newToOld.end() && it->second.id >= 0) map[i] = it->second;
  });
}

// What cutting one mesh gave. The default value stands for a side that was not cut: no loops and
// no failure.
struct SideCut {
  FaceBitSet failedFaces;
  std::vector<std::vector<HEdgeId>> loops;
  bool failed = false;
};

SideCut cutSide(Tessel& mesh, const std::vector<OneMeshContour>& contours, std::vector<FaceId>* faceMap,
                const HashMap<FaceId, FaceId>& newToOld) {
  CutMeshResult cut = cutMesh(mesh, contours, {faceMap, nullptr});
  // Has to follow the cut, which fills the face map with ids of the subdivided mesh.
  remapThroughSubdivisions(faceMap, newToOld);
  SideCut s;
  // Single failed faces count as a failure of the whole side; they are tested before the set is
  // moved out.
  s.failed = cut.failed || cut.failedFaces.any();
  s.failedFaces = std::move(cut.failedFaces);
  s.loops = std::move(cut.cutPaths);
  return s;
}

// Where an edge of one mesh crosses an edge of the other, a contour holds an
// edge point and a face point at one position on each mesh, which the cut
// cannot triangulate; the face point goes. Each such crossing drops one point
// on either mesh, so the two contours keep equal lengths and matching
// positions.
void dropCoincidentFacePoints(std::vector<OneMeshContour>& contours) {
  for (OneMeshContour& c : contours) {
    std::vector<OneMeshContourPoint>& pts = c.points;
    // A closed contour repeats its first point at the end. The repeat is taken off so that the
    // wrap-around pair compares two different entries, and is put back from whatever point comes
    // first after the dropping.
    if (c.closed && !pts.empty()) pts.pop_back();
    const size_t n = pts.size();
    if (n < 2) {
      if (c.closed && n == 1) pts.push_back(pts.front());
      continue;
    }
    std::vector<bool> drop(n, false);
    // A closed contour of n points has n neighbouring pairs, the last being (n - 1, 0); an open
    // one has n - 1.
    const size_t pairs = c.closed ? n : n - 1;
    for (size_t j = 0; j < pairs; ++j) {
      const size_t k = (j + 1) % n;
      // A point already dropped takes part in no further pair, so one crossing loses one point.
      // With an edge point and a face point at p and an edge point at q, just the face point goes;
      // two points of the same kind at one position both stay.
      if (drop[j] || drop[k] || pts[j].position != pts[k].position) continue;
      const bool faceJ = std::holds_alternative<FaceId>(pts[j].element);
      const bool faceK = std::holds_alternative<FaceId>(pts[k].element);
      if (faceJ != faceK) drop[faceJ ? j : k] = true;
    }
    std::vector<OneMeshContourPoint> kept;
    kept.reserve(n + 1);
    for (size_t j = 0; j < n; ++j)
      if (!drop[j]) kept.push_back(pts[j]);
    if (c.closed && !kept.empty()) kept.push_back(kept.front());
    pts = std::move(kept);
  }
}

// Without `copy` the mesh and contours are moved out, so the caller must not use them afterwards.
void fillOutput(BooleanCutOutput* out, Tessel& mesh, std::vector<OneMeshContour>& contours, bool copy) {
  if (copy) {
    out->mesh = mesh;
    out->contours = contours;
  } else {
    out->mesh = std::move(mesh);
    out->contours = std::move(contours);
  }
}

BooleanResult runPipeline(Tessel&& a, Tessel&& b, BooleanOperation op, const BooleanParameters& params,
                          BooleanInternalParameters internal) {
  const bool needCutA = booleanCutsA(op), needCutB = booleanCutsB(op);
  // A union, intersection or difference of closed meshes is closed; an open
  // answer means the cut went wrong and must not pass for a success.
  const bool wholeOp = op == BooleanOperation::Union || op == BooleanOperation::Intersection ||
                       op == BooleanOperation::AMinusB || op == BooleanOperation::BMinusA;
  // Asked now, because both meshes are changed by the cut and moved into the assembly later.
  const bool mustClose = wholeOp && a.IsClosed() && b.IsClosed();
  const Affine3d* xf = params.transformB;
  const CoordinateConverters conv = getCoordinateConverters(a, b, xf);

  // Stage 1: the intersection contours, with the faces that hold a whole
  // contour subdivided until every contour crosses edges of both meshes.
  const ProgressFn sub1 = subprogress(params.progress, 0.0f, 0.8f);
  // Collect, over all passes, which input face each subdivided face came from.
  HashMap<FaceId, FaceId> mapA, mapB;
  std::vector<size_t> previousLone;
  ContinuousContours contours;
  int pass = 0;
  for (;; ++pass) {
    {
      // The last pass may have divided faces, so crossings are searched afresh each time.
      const PreciseCollisionResult crossings = findCollidingEdgeTrisPrecise(a, b, conv.toInt, xf);
      AccumulativeSet set = buildAccumulativeSet(a, b, crossings.aEdgesBFaces, crossings.bEdgesAFaces);
      parallelPrepareLinkedLists(crossings.aEdgesBFaces, crossings.bEdgesAFaces, set);
      contours = orderIntersectionContours(set, crossings.aEdgesBFaces, crossings.bEdgesAFaces);
    }
    const std::vector<size_t> lone = findLoneContours(contours);
    // The number of passes is unknown, so progress grows with its logarithm: pass 0 reports 1/3 of
    // this stage, pass 9 reports 2/3 and pass 99 reports 1.
    if (sub1 && !sub1((std::log10((float(pass) + 1.0f) * 0.1f) + 2.0f) / 3.0f)) return canceled();
    // The same lone indices twice in a row mean that subdividing no longer helps; those contours
    // are given up and the rest is cut.
    if (!lone.empty() && (lone == previousLone || pass == kLonePassLimit)) {
      eraseLoneContours(contours);
      break;
    }
    previousLone = lone;
    std::vector<size_t> listT, listF;
    // An edge of A through a triangle of B means the contour lies inside a face of B, so listT
    // asks for B to be divided and listF for A.
    for (const size_t i : lone) (contours[i].front().isEdgeATriB ? listT : listF).push_back(i);
    // Lone contours inside faces of a mesh that this operation does not cut do no harm, so they do
    // not keep the loop going.
    if (lone.empty() || (listF.empty() && !needCutB) || (listT.empty() && !needCutA)) break;
    if (!listF.empty() && needCutA) {
      const ContinuousContours picked = pick(contours, listF);
      std::vector<OneMeshContour> onA = getOneMeshIntersectionContours(a, b, picked, true, conv, xf);
      std::vector<OneMeshContour> onB = getOneMeshIntersectionContours(a, b, picked, false, conv, xf);
      // A holds the faces and B the crossed edges here; the order matters, since the separation
      // test reads edges from the second list. The block for B swaps the roles.
      dropFlatLoneContours(b, onA, onB);
      divideLoneContourFaces(a, onA, &mapA);
    }
    if (!listT.empty() && needCutB) {
      const ContinuousContours picked = pick(contours, listT);
      std::vector<OneMeshContour> onB = getOneMeshIntersectionContours(a, b, picked, false, conv, xf);
      std::vector<OneMeshContour> onA = getOneMeshIntersectionContours(a, b, picked, true, conv, xf);
      dropFlatLoneContours(a, onB, onA);
      divideLoneContourFaces(b, onB, &mapB);
    }
  }
  if (pass == kLonePassLimit) return failure("Fix lone contours iteration limit reached.");

  // Stage 2: cut both meshes and assemble.
  const ProgressFn sub2 = subprogress(params.progress, 0.8f, 1.0f);
  if (sub2 && !sub2(0.0f)) return canceled();
  // Cutting alters a and b, so when both are cut the assembly gets untouched copies, unless the
  // caller supplied them. They are declared at this level because `internal` keeps pointers to
  // them until the assembly is done.
  std::optional<Tessel> copyA, copyB;
  {
    tbb::task_group group;
    if (needCutA && needCutB && !internal.uncutB)
      group.run([&] {
        copyB.emplace(b);
        internal.uncutB = &*copyB;
      });
    if (needCutA && needCutB && !internal.uncutA) {
      copyA.emplace(a);
      internal.uncutA = &*copyA;
    }
    group.wait();
  }

  std::vector<OneMeshContour> contoursA, contoursB;
  if (needCutA) contoursA = getOneMeshIntersectionContours(a, b, contours, true, conv, xf);
  // When A is cut too, B's contours are derived from A's, so both cuts share the same computed
  // points.
  if (needCutB)
    contoursB = needCutA ? getOtherMeshContoursByHint(contoursA, contours, xf)
                         : getOneMeshIntersectionContours(a, b, contours, false, conv, xf);
  // Only after B's contours are derived, since that step matches points to crossings by index.
  dropCoincidentFacePoints(contoursA);
  dropCoincidentFacePoints(contoursB);
  if (sub2 && !sub2(0.33f)) return canceled();

  BooleanResultMapper* mapper = params.mapper;
  std::vector<FaceId>* faceMapA = mapper ? &mapper->maps[0].cutToInputFaces : nullptr;
  std::vector<FaceId>* faceMapB = mapper ? &mapper->maps[1].cutToInputFaces : nullptr;
  // Copied when A still has to be cut, otherwise moved out, in which case the cut below is
  // skipped.
  if (params.preCutOutputA) fillOutput(params.preCutOutputA, a, contoursA, params.cutOutputA != nullptr);
  SideCut cutA, cutB;
  {
    tbb::task_group group;
    if (needCutA && (!params.preCutOutputA || params.cutOutputA))
      group.run([&] { cutA = cutSide(a, contoursA, faceMapA, mapA); });
    // Touches only b, so it can run while the task cuts a.
    if (params.preCutOutputB) fillOutput(params.preCutOutputB, b, contoursB, params.cutOutputB != nullptr);
    if (needCutB && (!params.preCutOutputB || params.cutOutputB)) cutB = cutSide(b, contoursB, faceMapB, mapB);
    group.wait();
  }
  // Filled before the failure test, so the caller receives the mesh even when its cut failed.
  if (params.cutOutputA) fillOutput(params.cutOutputA, a, contoursA, false);
  if (params.cutOutputB) fillOutput(params.cutOutputB, b, contoursB, false);

  BooleanResult result;
  result.failedFacesA = std::move(cutA.failedFaces);
  result.failedFacesB = std::move(cutB.failedFaces);
  // If both sides failed, the text names A, but the failed faces of both are returned.
  if (cutA.failed || cutB.failed) {
    result.error = cutA.failed ? "mesh A has self-intersection or coplanar plane with B"
                               : "mesh B has self-intersection or coplanar plane with A";
    return result;
  }
  if (sub2 && !sub2(0.66f)) return canceled();
  // A caller that asked for cut or pre-cut meshes gets those instead of a boolean: the result
  // itself stays empty, and some meshes have already been moved out.
  if (params.preCutOutputA || params.preCutOutputB || params.cutOutputA || params.cutOutputB) return {};

  internal.cutLoopsOutput = params.cutLoopsOutput;
  auto outcome = doBooleanOperation(std::move(a), std::move(b), cutA.loops, cutB.loops, op, xf, mapper,
                                    params.keepUncutComponents, internal);
  if (sub2 && !sub2(1.0f)) return canceled();
  if (outcome && mustClose && !outcome->IsClosed())
    result.error = "the result has holes although both meshes are closed";
  else if (outcome)
    result.mesh = std::move(*outcome);
  else
    result.error = std::move(outcome.error());
  return result;
}

// Nothing of the exact arithmetic, the variant accesses or the allocations
// may escape to the caller.
template <class Body>
BooleanResult guarded(const Body& body) {
  // An exception in a task is rethrown by the group's wait, so the parallel parts are covered too.
  try {
    return body();
  } catch (const std::exception& e) {
    return failure(fmt::format("Boolean operation failed: {}", e.what()));
  } catch (...) {
    return failure("Boolean operation failed");
  }
}

bool knownOperation(BooleanOperation op) { return int32_t(op) >= 0 && int32_t(op) <= 7; }

}  // namespace

std::vector<OneMeshContour> getOtherMeshContoursByHint(const std::vector<OneMeshContour>& aContours,
                                                       const ContinuousContours& contours,
                                                       const Affine3d* transformB) {
  // Starts from A's points and swaps each element for its counterpart on B. Both lists must match
  // one to one, as entries past the shorter one would keep A's elements.
  std::vector<OneMeshContour> out = aContours;
  const Affine3d inverse = transformB ? transformB->inverse() : Affine3d::identity();
  for (size_t c = 0; c < out.size() && c < contours.size(); ++c) {
    std::vector<OneMeshContourPoint>& points = out[c].points;
    const IntersectionContour& elements = contours[c];
    Parallel::For(size_t(0), std::min(points.size(), elements.size()), Parallel::CallSimplyMaker{}, [&](size_t j) {
      const VariableEdgeTri& x = elements[j];
      // A crossing of A's edge with B's triangle lies on a face of B; the other kind lies on an
      // edge of B.
      if (x.isEdgeATriB)
        points[j].element = x.tri;
      else
        points[j].element = x.edge;
      // Positions are in A's space, while B is cut in its own, before the transform.
      if (transformB) points[j].position = inverse(points[j].position);
    });
  }
  return out;
}

BooleanResult booleanImpl(Tessel&& a, Tessel&& b, BooleanOperation op, const BooleanParameters& params,
                          BooleanInternalParameters internal) {
  if (!knownOperation(op)) return failure("Unknown boolean operation");
  return guarded([&] { return runPipeline(std::move(a), std::move(b), op, params, internal); });
}

BooleanResult boolean(const Tessel& a, const Tessel& b, BooleanOperation op, const BooleanParameters& params) {
  // Checked here as well as in booleanImpl, because the operation is used below to choose which
  // trees to build.
  if (!knownOperation(op)) return failure("Unknown boolean operation");
  return guarded([&] {
    {
      // The copies carry the trees, so each is built once.
      tbb::task_group group;
      if (booleanCutsA(op)) group.run([&] { a.GetAlgAABBTree(true); });
      if (booleanCutsB(op)) b.GetAlgAABBTree(true);
      group.wait();
    }
    Tessel copyB = b;
    Tessel copyA = a;
    // The caller's own meshes serve as the uncut ones, which spares the pipeline a second pair of
    // copies.
    return booleanImpl(std::move(copyA), std::move(copyB), op, params, {&a, &b, nullptr});
  });
}

// Consumes both meshes. No uncut meshes are passed, so the pipeline copies them itself when both
// sides are cut.
BooleanResult boolean(Tessel&& a, Tessel&& b, BooleanOperation op, const BooleanParameters& params) {
  return booleanImpl(std::move(a), std::move(b), op, params, {});
}

BooleanResult boolean(const Tessel& a, const Tessel& b, BooleanOperation op, const Affine3d* transformB,
                      BooleanResultMapper* mapper, ProgressFn progress) {
  BooleanParameters params;
  params.transformB = transformB;
  params.mapper = mapper;
  params.progress = std::move(progress);
  return boolean(a, b, op, params);
}

BooleanResult boolean(Tessel&& a, Tessel&& b, BooleanOperation op, const Affine3d* transformB,
                      BooleanResultMapper* mapper, ProgressFn progress) {
  BooleanParameters params;
  params.transformB = transformB;
  params.mapper = mapper;
  params.progress = std::move(progress);
  // Const references select the copying overload, so the meshes passed in are left intact here.
  const Tessel& ca = a;
  const Tessel& cb = b;
  return boolean(ca, cb, op, params);
}

}  // namespace wold::alg
