/*
 * Owns the record of live mesh handles and the exports that create, copy and free them.
 * Constructors enroll an object as not freeable, Create then marks it freeable, and the destructor
 * removes it again. FromHandle and Destroy look an address up in that record before using it as an
 * object, so a stale address is compared but not read. One mutex guards the record, while the
 * instance count is atomic and is read without it.
 */
#include "Capsa/CapsaHandle.h"

#include <atomic>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/repair/MeshCompact.h"

namespace wold {

namespace {

std::atomic<int> instanceCount{0};

// Every live Capsa by address, with whether Create allocated it (only those
// may be freed through Destroy). Never destroyed, so objects that outlive
// static destruction still find it.
struct Registry {
  std::mutex mutex;
  absl::flat_hash_map<const Capsa*, bool> live;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void enroll(const Capsa* c) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.live.emplace(c, false);
  instanceCount.fetch_add(1);
}

// The constructor has already enrolled the object with false, so this only flips the flag. Objects
// built by the copy constructor never pass through here, and Destroy therefore refuses them.
Capsa* adoptFromCreate(Capsa* c) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.live[c] = true;
  return c;
}

}  // namespace

Capsa::Capsa(std::shared_ptr<Tessel> mesh) : mesh_(std::move(mesh)) { enroll(this); }
Capsa::Capsa(const Capsa& other) : mesh_(other.mesh_) { enroll(this); }

// Only the mesh reference changes. Both objects are already enrolled, so neither the record nor
// the count is touched.
Capsa& Capsa::operator=(const Capsa& other) {
  mesh_ = other.mesh_;
  return *this;
}

Capsa::~Capsa() {
  Registry& r = registry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(this);
  }
  instanceCount.fetch_sub(1);
}

Capsa* Capsa::Create(std::shared_ptr<Tessel> mesh, bool copy) {
  if (!mesh) return nullptr;
  if (copy) mesh = std::make_shared<Tessel>(*mesh);
  return adoptFromCreate(new Capsa(std::move(mesh)));
}

Capsa* Capsa::Create(const Tessel& mesh) { return adoptFromCreate(new Capsa(std::make_shared<Tessel>(mesh))); }

bool Capsa::Destroy(void* handle) {
  if (!handle) return false;
  Capsa* c = static_cast<Capsa*>(handle);
  {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.live.find(c);
    if (it == r.live.end() || !it->second) return false;
    // Claimed under the lock, so a second Destroy of the address fails.
    it->second = false;
  }
  // Must run after the lock is released: the destructor takes the same non-recursive mutex to
  // erase the entry and would deadlock under it.
  delete c;
  return true;
}

const WoldAABBTree& Capsa::GetAABBTree() const { return mesh_->GetAABBTree(true); }

int Capsa::InstanceCount() { return instanceCount.load(); }

Capsa* Capsa::FromHandle(const void* handle) {
  if (!handle) return nullptr;
  Registry& r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.live.find(static_cast<const Capsa*>(handle));
  return it == r.live.end() ? nullptr : const_cast<Capsa*>(it->first);
}

void Capsa::PackMesh() {
  if (!mesh_) return;
  MeshCompact compact(mesh_);
  compact.CompactFreeFaces(true);
  compact.Update({});
}

void Capsa::PackMesh(NativeArrayBridge<int>& oldToNewVertMap, NativeArrayBridge<int>& oldToNewFaceMap) {
  if (!mesh_) return;
  // Compared before compacting, while the raw counts still describe the old ids that index the
  // maps. A mismatch is only logged; the loops below run over the maps' own lengths.
  if (oldToNewFaceMap.size() != mesh_->RawFaceCount())
    logError("oldToNewFaceMap size is not matching raw face count");
  if (oldToNewVertMap.size() != mesh_->RawVertexCount())
    logError("oldToNewVertMap size is not matching raw vertex count");
  MeshCompact compact(mesh_);
  compact.CompactFreeFaces(true);
  compact.Update({});
  for (size_t i = 0; i < oldToNewVertMap.size(); ++i) oldToNewVertMap[i] = compact.MapAtoB(VertId(i)).id;
  for (size_t i = 0; i < oldToNewFaceMap.size(); ++i) oldToNewFaceMap[i] = compact.MapAtoB(FaceId(i)).id;
}

}  // namespace wold

using namespace wold;
using namespace wold::capsa;

bool Wold_MeshDestroy(void* handle) {
  return withHandle("Wold_MeshDestroy", handle, false, [&](Capsa&) {
    // withHandle has already reported null and unknown addresses, so a false here points to a live
    // object that did not come from Create. The body must not use its Capsa argument after this
    // call succeeds.
    if (Capsa::Destroy(handle)) return true;
    flatError("handle was not made by the library and cannot be freed here.");
    return false;
  });
}

void* Wold_MeshDeepCopy(void* handle) {
  return withMesh("Wold_MeshDeepCopy", handle, static_cast<void*>(nullptr),
                  [](Tessel& mesh) -> void* { return Capsa::Create(mesh); });
}

void* Wold_CreateEmptyMesh() {
  return guard("Wold_CreateEmptyMesh", static_cast<void*>(nullptr),
               []() -> void* { return Capsa::Create(std::make_shared<Tessel>(), false); });
}
