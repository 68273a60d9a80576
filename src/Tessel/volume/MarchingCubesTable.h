#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wold::volume {

// Corners P0..P7 of a cell: (0,0,0) (1,0,0) (1,1,0) (0,1,0) (0,0,1) (1,0,1)
// (1,1,1) (0,1,1); case bit i is set when Pi is lower. Edges e0..e11 run
// P0-P1, P1-P2, P2-P3, P3-P0, P4-P5, P5-P6, P6-P7, P7-P4, P0-P4, P1-P5,
// P2-P6, P3-P7.
//
// Row c lists the edges of case c's triangles, three per triangle, in the
// order whose right-hand normal points toward the lower corners. Built once
// at load time and only read afterwards.
const std::array<std::vector<int8_t>, 256>& triangleTable();

}  // namespace wold::volume
