#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Tessel/math/Vector3.h"

namespace curvetest {

inline void expectNear(const wold::Vector3d& a, const wold::Vector3d& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Unit square in the z = 0 plane, counter-clockwise from the origin.
inline const std::vector<wold::Vector3d> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

}  // namespace curvetest
