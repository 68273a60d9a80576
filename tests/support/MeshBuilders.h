#pragma once

#include <string>

#include "Tessel/core/Tessel.h"

namespace testmesh {

wold::Tessel triangle();
wold::Tessel tetrahedron();
// Unit cube of 12 outward faces.
wold::Tessel cube();
// n x n grid of unit squares in z = 0, split into 2 n^2 faces.
wold::Tessel grid(int n);
// Fan of k unit-radius triangles around vertex 0 in z = 0, closed around it
// when `closed` (k faces), else open with k - 1 faces.
wold::Tessel fan(int k, bool closed);
// Closed UV sphere with about 2 * rings * segments faces.
wold::Tessel sphere(int rings, int segments, double radius = 1.0);

// Every record agrees with every other: counts equal incidences, twins and
// face slots match, lists hold each edge once, free slots are queued.
// Returns an empty string when consistent, else the first problem found.
std::string checkConsistency(const wold::Tessel& mesh);
inline bool consistent(const wold::Tessel& mesh) { return checkConsistency(mesh).empty(); }
// No two live edges join the same pair of vertices.
bool edgesAreUnique(const wold::Tessel& mesh);

long eulerCharacteristic(const wold::Tessel& mesh);
// Enclosed volume with its sign: positive when the faces point outward.
double signedVolume(const wold::Tessel& mesh);

}  // namespace testmesh
