#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A closed shell over the part of a dental model that a closed curve on it
// encloses: an outer surface at gap + thickness from the model, an inner one
// at the gap, both cut along the curve and joined by a rounded rim (a half
// tube of radius rimRadiusRatio x thickness / 2 along the inner border,
// shifted rimShift outward across it). Of each cut surface the part whose mass
// centre lies farther along `direction` is kept. The trims cut the inner and
// outer surfaces back from their borders by that surface distance before the
// join (0: no trim). Clamps: rimShift [0, 1], rimRadiusRatio [0.1, 1], both
// trims [0, 1.5]; surfaces are remeshed to cellSize x 1.5 within [0.2, 0.4].
// Null on failure, with "generateCutAndShell: ..." at debug level or
// "createShell error: ..." at error level logged (also when the outer
// surface would need more than 2^25 faces at that length, as a huge
// thickness or a NaN setting asks); also null as soon as progress answers
// false.
TESSEL_API std::shared_ptr<Tessel> generateShellFromDentalModel(const Tessel& model, std::vector<Vector3d> curve,
                                                               double thickness, double gap, double cellSize,
                                                               double rimShift, double rimRadiusRatio,
                                                               double innerTrim, double outerTrim, Vector3d direction,
                                                               ProgressFn progress);

// The builder's steps, not exported; declared for the tests.
namespace dentalshell {

// The remesh length of the two surfaces for a voxel size.
double edgeLengthForCellSize(double cellSize);

// The side of the surface cut along the closed geodesic through the curve
// whose mass centre lies farther along direction; null when the path or the
// cut fails.
std::shared_ptr<Tessel> cutShellAlongCurve(const Tessel& surface, const std::vector<Vector3d>& curve,
                                           const Vector3d& direction);

struct ShellRim {
  std::shared_ptr<Tessel> mesh;
  std::vector<VertId> firstRing;  // on the inner border, in sample order
};
// A half tube of radius R along the longest border of `inner`, sampled every
// `sampleLength` along the border and every `arcStep` around; its first ring
// lies on the border (moved `shift` outward), its last 2R against the
// surface's normals. No mesh without a border, or for R below 1e-12.
ShellRim buildShellRim(const Tessel& inner, double sampleLength, double arcStep, double radius, double shift);

// Smooths the longest border along itself and the ring inside it.
void smoothBoundary(const std::shared_ptr<Tessel>& mesh, double factor);

// Joins the two cut surfaces through the rim into one closed mesh, or
// directly when no rim can be built; null on failure or a false progress.
std::shared_ptr<Tessel> createShell(std::shared_ptr<Tessel> inner, std::shared_ptr<Tessel> outer, double edgeLength,
                                    double rimShift, double innerTrim, double outerTrim, double rimRadius,
                                    const ProgressFn& progress);

// Appends a into b and stitches their two longest borders; null on failure.
std::shared_ptr<Tessel> createShellFromAB(const std::shared_ptr<Tessel>& a, std::shared_ptr<Tessel> b,
                                          double edgeLength, double smoothFactor);

}  // namespace dentalshell

}  // namespace wold
