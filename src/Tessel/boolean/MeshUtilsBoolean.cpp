// The boolean members of MeshUtils live with the booleans, so the repair
// folder needs nothing from them.
#include <utility>

#include "Tessel/boolean/Boolean.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

using Loops = std::vector<std::vector<HEdgeId>>;

// Common path of the reference overloads, and of the pointer overloads once their operands are
// checked. The outcome is reported through the return value, and result is written only on
// success, so a caller keeps its earlier mesh after a failure.
bool run(const Tessel& a, const Tessel& b, alg::BooleanOperation op, std::shared_ptr<Tessel>& result,
         Loops* contours, std::function<bool(float)> progress) {
  alg::BooleanParameters params;
  params.cutLoopsOutput = contours;
  params.progress = std::move(progress);
  alg::BooleanResult r = alg::boolean(a, b, op, params);
  // A non-empty error text is the failure signal; the mesh in r is then dropped.
  if (!r.error.empty()) return false;
  // Assigned only after the boolean has finished reading its operands, so result may be the very
  // pointer that owns a or b.
  result = std::make_shared<Tessel>(std::move(r.mesh));
  return true;
}

bool run(const std::shared_ptr<Tessel>& a, const std::shared_ptr<Tessel>& b, alg::BooleanOperation op,
         std::shared_ptr<Tessel>& result, Loops* contours, std::function<bool(float)> progress) {
  // A null operand counts as a failed operation, not as an empty mesh. The test has to come before
  // the dereference below.
  if (!a || !b) return false;
  return run(*a, *b, op, result, contours, std::move(progress));
}

}  // namespace

// The pointers are taken by value, which keeps both operands alive through the call even when
// result is one of them and gets replaced.
bool MeshUtils::BooleanUnion(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b, std::shared_ptr<Tessel>& result,
                             Loops* contours, std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::Union, result, contours, std::move(progress));
}
// The argument types pick the overload of run that takes references, so there is no null test on
// this way.
bool MeshUtils::BooleanUnion(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result, Loops* contours,
                             std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::Union, result, contours, std::move(progress));
}
bool MeshUtils::BooleanIntersection(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b,
                                    std::shared_ptr<Tessel>& result, Loops* contours,
                                    std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::Intersection, result, contours, std::move(progress));
}
bool MeshUtils::BooleanIntersection(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result,
                                    Loops* contours, std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::Intersection, result, contours, std::move(progress));
}
// Operand order matters here, unlike for union and intersection: b is taken away from a.
bool MeshUtils::BooleanDifference(std::shared_ptr<Tessel> a, std::shared_ptr<Tessel> b,
                                  std::shared_ptr<Tessel>& result, Loops* contours,
                                  std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::AMinusB, result, contours, std::move(progress));
}
bool MeshUtils::BooleanDifference(const Tessel& a, const Tessel& b, std::shared_ptr<Tessel>& result,
                                  Loops* contours, std::function<bool(float)> progress) {
  return run(a, b, alg::BooleanOperation::AMinusB, result, contours, std::move(progress));
}

}  // namespace wold
