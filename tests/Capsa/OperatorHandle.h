#pragma once

#include "Capsa/CapsaOperatorHandles.h"

namespace flathost {

// Owns one operator handle and frees it with its family's destroy function.
template <void (*Destroy)(void*)>
struct OperatorHandle {
  void* h;
  explicit OperatorHandle(void* handle) : h(handle) {}
  ~OperatorHandle() { Destroy(h); }
  OperatorHandle(const OperatorHandle&) = delete;
  OperatorHandle& operator=(const OperatorHandle&) = delete;
};

}  // namespace flathost
