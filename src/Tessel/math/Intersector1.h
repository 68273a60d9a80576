#pragma once

#include "Tessel/TesselApi.h"

namespace wold {

struct Interval1d {
  double low = 0;
  double high = 0;
};

// Overlap of two closed intervals, each expected to have low <= high.
class TESSEL_API Intersector1 {
 public:
  Intersector1(double a0, double a1, double b0, double b1);
  Intersector1(const Interval1d& a, const Interval1d& b);

  // Touching intervals overlap.
  bool Test() const;
  // Fills the overlap: two values for a proper overlap, one where the
  // intervals touch or the overlap has no length.
  bool Find();
  // The first value for i == 0, the second for any other i.
  double GetIntersection(int i) const;
  int GetCount() const { return count_; }

 private:
  double values_[2]{};
  double a_[2]{};
  double b_[2]{};
  int count_ = 0;
};

}  // namespace wold
