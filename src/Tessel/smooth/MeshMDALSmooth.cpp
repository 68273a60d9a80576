/*
 * Moves vertices along normals taken once from the starting shape, iterating on local position
 * arrays. Each pass has two sweeps: the first measures every vertex's neighbour heights and their
 * spread, the second uses the largest spread of the whole mesh and so has to wait for the first to
 * finish.
 */
#include "Tessel/smooth/MeshMDALSmooth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"

namespace wold {

MeshMDALSmooth::~MeshMDALSmooth() = default;

std::unique_ptr<MeshOperatorStatus> MeshMDALSmooth::UpdateMesh(ProgressFn) {
  if (auto refused = refuseNonFinite(*mesh_, "MeshMDALSmooth")) return refused;
  Tessel& mesh = *mesh_;
  mesh.BuildNormal();
  const VertPositions& normals = mesh.VertNormalRecords();
  const VertPositions start = mesh.VertRecords();
  const size_t n = start.size();

  // The connectivity never changes during a run.
  std::vector<std::vector<VertId>> rings(n);
  for (size_t j = 0; j < n; ++j) {
    const VertId v(j);
    if (!mesh.Valid(v)) continue;
    for (VertId u : mesh.VertexVertexIter(v)) rings[j].push_back(u);
  }

  VertPositions P = start, next = start;
  std::vector<std::vector<double>> offsets(n);
  std::vector<double> spread(n, 0.0);
  double t = k_;
  for (int pass = 0; pass < iterations_; ++pass) {
    double spreadMax = 0;
    for (size_t j = 0; j < n; ++j) {
      const std::vector<VertId>& ring = rings[j];
      if (ring.empty()) continue;
      const VertId v(j);
      std::vector<double>& d = offsets[j];
      d.resize(ring.size());
      double mean = 0;
      for (size_t i = 0; i < ring.size(); ++i) {
        d[i] = dot(P[ring[i]] - P[v], normals[v]);
        mean += d[i];
      }
      mean /= double(ring.size());
      double deviation = 0;
      for (double di : d) deviation += std::abs(di - mean);
      // Twice the mean absolute deviation: heights 0 and 2 have mean 1 and spread 2.
      spread[j] = 2.0 * deviation / double(ring.size());
      spreadMax = std::max(spreadMax, spread[j]);
    }
    for (size_t j = 0; j < n; ++j) {
      const double sigma = spread[j];
      // A flat neighbourhood leaves the weights and the share undefined.
      if (rings[j].empty() || !(sigma > 0)) continue;
      const VertId v(j);
      double W = 0, S = 0;
      for (double di : offsets[j]) {
        // With heights 0 and 2 and sigma 2 the weights are 1 and 0.61, so S / W is 0.75 instead of
        // the plain mean 1.
        const double w = std::exp(-di * di / (2.0 * sigma * sigma));
        W += w;
        S += w * di;
      }
      // All weights underflow to 0 when the heights are huge against their spread; the vertex then
      // stays put.
      if (W == 0) continue;
      const double share = sigma / spreadMax;
      next[v] = P[v] + share * (start[v] - P[v]) + (S / W) * t * normals[v];
    }
    // A copy, not a swap: skipped vertices are never written, so next must equal P when a pass
    // begins.
    P = next;
    t *= t;
  }
  mesh.SetVertexVec(P);
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
