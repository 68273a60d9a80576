#pragma once

#include <memory>

#include "Capsa/CapsaApi.h"
#include "Capsa/CapsaCppTypes.h"

namespace wold {

class Tessel;
class WoldAABBTree;

// The opaque mesh handle of the flat interface: one shared reference to a
// mesh. Exports that produce a mesh wrap it in a new Capsa; operators made
// inside an export share the mesh and edit it in place. A Capsa never holds a
// null mesh. Every live object is known to the library, so the exports can
// tell a live handle from a destroyed or foreign address.
class CAPSA_API Capsa {
 public:
  Capsa(const Capsa& other);
  // Shares the other object's mesh; the instance count is unchanged.
  Capsa& operator=(const Capsa& other);
  ~Capsa();

  // Null for a null mesh (no object is made). With copy, a deep copy that
  // keeps every id, free slots included; otherwise the mesh is shared.
  static Capsa* Create(std::shared_ptr<Tessel> mesh, bool copy);
  // Always a deep copy; never null.
  static Capsa* Create(const Tessel& mesh);
  // Frees a handle made by Create; false for null and for an address that
  // is not a live handle from Create.
  static bool Destroy(void* handle);
  // Live Capsa objects; safe to read while other threads create and destroy.
  static int InstanceCount();
  // The live object at a handle address, null for any other address.
  static Capsa* FromHandle(const void* handle);

  // The mesh's cached triangle tree, rebuilt first when the mesh was edited
  // since it was built; valid until the next rebuild or the end of the mesh.
  const WoldAABBTree& GetAABBTree() const;
  std::shared_ptr<Tessel> GetMesh() const { return mesh_; }
  std::shared_ptr<Tessel> GetMesh() { return mesh_; }

  // Squeezes free slots and faceless vertices out of the mesh whenever a
  // vertex or face slot is free; otherwise the mesh stays as it is.
  void PackMesh();
  // The same, filling entry i of each map with the new id of old id i (-1 for
  // an element that did not survive, and for entries past the old raw count).
  // A map whose length differs from the raw count is reported and filled as
  // far as it reaches.
  void PackMesh(NativeArrayBridge<int>& oldToNewVertMap, NativeArrayBridge<int>& oldToNewFaceMap);

 private:
  explicit Capsa(std::shared_ptr<Tessel> mesh);

  std::shared_ptr<Tessel> mesh_;
};

}  // namespace wold
