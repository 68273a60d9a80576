/*
 * Compares two closed intervals, where Test only reports an overlap and Find also stores the
 * values and count that the getters return, so Find must run before them.
 */
#include "Tessel/math/Intersector1.h"

#include <algorithm>

namespace wold {

Intersector1::Intersector1(double a0, double a1, double b0, double b1) : a_{a0, a1}, b_{b0, b1} {}

Intersector1::Intersector1(const Interval1d& a, const Interval1d& b) : Intersector1(a.low, a.high, b.low, b.high) {}

bool Intersector1::Test() const { return b_[1] >= a_[0] && a_[1] >= b_[0]; }

bool Intersector1::Find() {
  if (a_[1] < b_[0] || a_[0] > b_[1]) {
    count_ = 0;
    return false;
  }
  if (a_[1] > b_[0]) {
    if (a_[0] < b_[1]) {
      count_ = 2;
      values_[0] = std::max(a_[0], b_[0]);
      values_[1] = std::min(a_[1], b_[1]);
      // A zero-length interval inside the other ends here: [1, 1] and [0, 3] give 1 twice, counted
      // once.
      if (values_[0] == values_[1]) count_ = 1;
    } else {
      count_ = 1;
      values_[0] = a_[0];
    }
  } else {
    count_ = 1;
    values_[0] = a_[1];
  }
  return true;
}

double Intersector1::GetIntersection(int i) const { return i == 0 ? values_[0] : values_[1]; }

}  // namespace wold
