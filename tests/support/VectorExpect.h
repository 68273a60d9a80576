#pragma once

#include <gtest/gtest.h>

#include "Tessel/math/Vector3.h"

// Coordinate-wise closeness of two points, reporting each coordinate apart.
inline void expectNear(const wold::Vector3d& a, const wold::Vector3d& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
