/*
 * Lets a host build a shell from a dental model through one C call. The call checks the curve, the
 * seven numbers, the direction and the vertex positions in that order and stops at the first bad
 * one with an error line and a null result. What passes goes to generateShellFromDentalModel, and
 * a shell that comes back is wrapped in a new handle.
 */
#include <cmath>
#include <utility>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/volume/DentalShell.h"

using namespace wold;
using namespace wold::capsa;

void* Wold_GenerateShellFromDentalModel(void* mesh, const NativeArray* curve, double thickness, double gap,
                                        double cellSize, double rimShift, double rimRadiusRatio, double innerTrim,
                                        double outerTrim, const double* direction, ProgressCallback progress) {
  return withMesh("Wold_GenerateShellFromDentalModel", mesh, static_cast<void*>(nullptr), [&](Tessel& model) -> void* {
    if (!requirePointer(curve, "curve") || !requirePointer(direction, "direction")) return nullptr;
    // The array is checked against the size of Vector3d first, because the bridge below reads its
    // memory as points.
    if (const char* fault = arrayFault(*curve, sizeof(Vector3d), false)) {
      reportArrayFault(fault);
      return nullptr;
    }
    const NativeArrayBridge<const Vector3d> points = toInputBridge<Vector3d>(*curve);
    // The loop is a copy, so it can be moved into the generator while the host's array stays as it
    // was.
    std::vector<Vector3d> loop(points.begin(), points.end());
    // Clamped into range further on, a NaN would be clamped with them.
    const std::pair<const char*, double> numbers[] = {
        {"thickness", thickness}, {"gap", gap}, {"cellSize", cellSize}, {"rimShift", rimShift},
        {"rimRadiusRatio", rimRadiusRatio}, {"innerTrim", innerTrim}, {"outerTrim", outerTrim}};
    for (const auto& [name, value] : numbers)
      if (!std::isfinite(value)) {
        flatError("{} {} is not finite.", name, value);
        return nullptr;
      }
    if (!toVector(direction).isFinite()) {
      flatError("direction is not finite.");
      return nullptr;
    }
    for (size_t i = 0; i < loop.size(); ++i)
      if (!loop[i].isFinite()) {
        flatError("curve point {} is not finite.", i);
        return nullptr;
      }
    if (!finitePositions(model)) {
      flatError("{}.", kNonFiniteVertex);
      return nullptr;
    }
    auto shell = generateShellFromDentalModel(model, std::move(loop), thickness, gap, cellSize, rimShift,
                                              rimRadiusRatio, innerTrim, outerTrim, toVector(direction),
                                              toProgressCallback(progress));
    // A null shell stays a null handle, so a refused input and a failed generation give the host
    // the same value to test.
    return shell ? Capsa::Create(std::move(shell), false) : nullptr;
  });
}
