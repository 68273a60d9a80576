/*
 * Turns a grid of voxel values into a triangle mesh by marching cubes, taking the grid as one or
 * more parts stacked along z. Each addPart classifies voxels against the iso value and stores a
 * point where a grid edge crosses it; finalize then numbers these points across the whole grid,
 * builds the triangles cell by cell and joins the results. Both stages run in parallel over blocks
 * of z layers, each block filling its own record in the shared storage, so appending needs no
 * locks. Parts must come in z order and reach the last slice before finalize, which runs once.
 * Progress is reported from the calling thread alone, and a stop reaches the workers through an
 * atomic flag.
 */
#include "Tessel/volume/VolumeMesher.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <thread>
#include <type_traits>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Progress.h"
#include "Tessel/geometry/CanceledError.h"
#include "Tessel/volume/MarchingCubesTable.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/VoxelsVolumeCachingAccessor.h"

namespace wold::volume {

namespace {

// Case bit of cell corner k = dx + 2 dy + 4 dz.
constexpr int kCaseBit[8] = {1, 2, 8, 4, 16, 32, 128, 64};
// Start corner (k numbering) and axis of the twelve cell edges.
constexpr int kEdgeCorner[12] = {0, 1, 2, 0, 4, 5, 6, 4, 0, 1, 3, 2};
// Together with kEdgeCorner this names the voxel that stores an edge's point. Edge 5 starts at
// corner 5 (dx 1, dz 1) and runs along y, so its id is slot 1 of that corner's voxel.
constexpr int kEdgeAxis[12] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2};
// Mirrors tried for an invalid corner: x, y, z, xy, xz, yz, xyz.
constexpr int kMirror[7] = {1, 2, 4, 3, 5, 6, 7};

// hardware_concurrency may answer 0 when the count is unknown, hence the last fallback to 1. The
// cap keeps the cast to int and the later 4 * t in range.
int threadLimit() {
  size_t t = Parallel::allowedParallelism();
  if (t == 0) t = std::thread::hardware_concurrency();
  return t == 0 ? 1 : int(std::min<size_t>(t, 1 << 20));
}

// The pass calls this just for values on opposite sides of iso, so f1 - f0 is not zero. With f0 =
// 1, f1 = 3 and iso = 1.5, t is 0.25 and the point lies a quarter of the way from p0.
Vector3f linearCrossing(const Vector3f& p0, const Vector3f& p1, float f0, float f1, float iso) {
  const float t = (iso - f0) / (f1 - f0);
  return {(1 - t) * p0.x + t * p1.x, (1 - t) * p0.y + t * p1.y, (1 - t) * p0.z + t * p1.z};
}

// Shared by the blocks of one parallel pass.
struct PassState {
  // Taken when the state is built, so it must be constructed on the thread that starts the pass,
  // not inside a block.
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> keepGoing{true};
  std::atomic<int> counter{0};
  bool onCaller() const { return std::this_thread::get_id() == caller; }
};

}  // namespace

void SeparationPointStorage::resize(size_t blockCount, int64_t layersPerBlock, int64_t rowsPerSlice, int64_t rowSize) {
  blocks_.clear();
  blocks_.resize(blockCount);
  // The lower bounds of 1 here and on the next line keep the divisors in findEdgePoints from being
  // zero for an empty grid.
  rowSize_ = std::max<int64_t>(1, rowSize);
  blockRows_ = std::max<int64_t>(1, layersPerBlock * rowsPerSlice);
  blockSize_ = blockRows_ * rowSize_;
}

// Finds a voxel's crossings from its index in the whole grid, or null if it has none. With rows of
// 100 voxels and 500 rows per block, voxel 50320 falls in block 1, whose row is 503 - 500 = 3;
// only that row's entries are scanned.
const EdgePointIds* SeparationPointStorage::findEdgePoints(uint64_t voxel) const {
  const size_t b = size_t(voxel / uint64_t(blockSize_));
  if (b >= blocks_.size()) return nullptr;
  const SeparationBlock& block = blocks_[b];
  const size_t row = size_t(voxel / uint64_t(rowSize_) - uint64_t(b) * uint64_t(blockRows_));
  if (row >= block.rowFirst.size()) return nullptr;
  const size_t end = row + 1 < block.rowFirst.size() ? block.rowFirst[row + 1] : block.edges.size();
  for (size_t i = block.rowFirst[row]; i < end; ++i) {
    // Entries were appended with x rising, so the first one not below the voxel settles the
    // search.
    if (block.edges[i].first < voxel) continue;
    return block.edges[i].first == voxel ? &block.edges[i].second : nullptr;
  }
  return nullptr;
}

// Turns block-local point ids into ids for the whole mesh. Blocks with 10, 7 and 5 points start at
// 0, 10 and 17, so local id 3 of the third becomes 20. Above the limit the total is returned with
// nothing renumbered, and the caller must compare it with the limit itself.
int64_t SeparationPointStorage::makeUniqueVids(int64_t limit) {
  int64_t total = 0;
  for (const SeparationBlock& b : blocks_) total += int64_t(b.points.size());
  if (total > limit) return total;
  int64_t first = 0;
  for (SeparationBlock& b : blocks_) {
    b.firstVid = int32_t(first);
    first += int64_t(b.points.size());
  }
  Parallel::For(size_t(0), blocks_.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    SeparationBlock& b = blocks_[i];
    // Ids of a block that starts at 0 are already final. In the other blocks negative ids mark
    // axes without a crossing and must stay negative.
    if (b.firstVid == 0) return;
    for (auto& [voxel, e] : b.edges)
      for (int32_t& id : e.ids)
        if (id >= 0) id += b.firstVid;
  });
  return total;
}

// Needs makeUniqueVids to have run and `out` to hold the full point count already: each block
// copies into its own range from firstVid on, so the copies do not overlap.
void SeparationPointStorage::takePoints(std::vector<Vector3f>& out) {
  Parallel::For(size_t(0), blocks_.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    SeparationBlock& b = blocks_[i];
    std::copy(b.points.begin(), b.points.end(), out.begin() + b.firstVid);
    std::vector<Vector3f>().swap(b.points);
  });
}

// Edge records are dropped first to make room for the joined list, so findEdgePoints finds nothing
// after this. Triangles and faceVoxels are both joined in block order, which keeps entry i of one
// matched to entry i of the other.
std::vector<Index<VertId, 3>> SeparationPointStorage::takeTriangles(std::vector<uint64_t>* faceVoxels) {
  size_t total = 0;
  for (SeparationBlock& b : blocks_) {
    total += b.triangles.size();
    decltype(b.edges)().swap(b.edges);
    decltype(b.rowFirst)().swap(b.rowFirst);
  }
  std::vector<Index<VertId, 3>> out;
  // Mapped from all threads first: faulting the pages in on this one took
  // longer than the copy.
  detail::reserveFresh(out, total, 0);
  for (SeparationBlock& b : blocks_) {
    out.insert(out.end(), b.triangles.begin(), b.triangles.end());
    std::vector<Index<VertId, 3>>().swap(b.triangles);
  }
  if (faceVoxels) {
    faceVoxels->clear();
    faceVoxels->reserve(total);
    for (SeparationBlock& b : blocks_) {
      faceVoxels->insert(faceVoxels->end(), b.faceVoxels.begin(), b.faceVoxels.end());
      std::vector<uint64_t>().swap(b.faceVoxels);
    }
  }
  return out;
}

std::optional<std::string> gridSizeError(const Vector3i& dims, double extraBytesPerVoxel) {
  // Computed in double because the product of three int dimensions can overflow an integer.
  const double slice = double(dims.x) * double(dims.y), voxels = slice * double(dims.z);
  // Linear voxel indices and the per-block numbering stay within 63 bits.
  if (voxels >= 0x1p62) return "voxel grid is too large for memory";
  // Two class bits per voxel, the per-slice records, and per running block
  // the two cached slices of floats and the two bit sets of a slice.
  const double threads = threadLimit();
  // For 1000 x 1000 x 1000 voxels, no extra bytes and 8 threads, the class bits take 250 MB and
  // the running blocks 66 MB, plus the slice records.
  const double need = voxels * (0.25 + extraBytesPerVoxel) + double(dims.z) * 2 * sizeof(BaseBitSet) + threads * slice * (8 + 0.25);
  // sysconf answers -1 when a value is not available; the comparison with physical memory is then
  // skipped.
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0 && need > double(pages) * double(pageSize))
    return "voxel grid is too large for memory";
  return voxelGridFault(voxels, need);
}

VolumeMesher::VolumeMesher(const Vector3i& dims, const MarchingCubesParams& params, int layersPerBlock)
    : whole_(dims), params_(params) {
  // Several blocks and slice loads answer a stop; the caller hears none after it.
  params_.progress = ProgressLatch(params.progress).fn();
  if (layersPerBlock <= 0) {
    const int t = threadLimit();
    // Four blocks per thread even out blocks of unequal work. With 8 threads and 100 slices, n is
    // 32 and ceil(100 / 32) gives 4 layers per block, so 25 blocks.
    const int n = t < 2 ? 1 : 4 * t;
    layersPerBlock = int(std::ceil(float(dims.z) / float(std::min(n, dims.z))));
  }
  // More layers than slices is one block; the cap keeps block sizes in range.
  layersPerBlock_ = std::clamp(layersPerBlock, 1, std::max(1, dims.z));
  // Division rounded up, so the last block may hold fewer layers; the 64-bit sum cannot overflow.
  blockCount_ = int32_t((int64_t(dims.z) + layersPerBlock_ - 1) / layersPerBlock_);
  invalidSlices_.resize(size_t(std::max(0, dims.z)));
  lowerSlices_.resize(size_t(std::max(0, dims.z)));
  storage_.resize(size_t(std::max(0, blockCount_)), layersPerBlock_, whole_.dims.y, whole_.dims.x);
}

template <class V>
std::optional<std::string> VolumeMesher::checkPart(const V& part) const {
  if (finalized_) return "marching cubes already finalized";
  if (part.dims.x != whole_.dims.x || part.dims.y != whole_.dims.y)
    return "XY dimensions of a part must be equal to XY dimensions of whole volume";
  if (part.dims.z < 2) return "a part must have at least two Z slices";
  // A part has no z position of its own: it is taken to begin at nextZ_, the last slice of the
  // part before.
  if (int64_t(whole_.dims.z) < int64_t(part.dims.z) + nextZ_) return "a part exceeds whole volume in Z dimension";
  if (voxelSize_ && !(part.voxelSize == *voxelSize_))
    return "voxel size of a part must be equal to voxel size of whole volume";
  if constexpr (std::is_same_v<V, SimpleVolume>) {
    if (part.data.size() < uint64_t(whole_.sliceSize) * uint64_t(part.dims.z))
      return "volume holds fewer values than its dimensions";
  } else {
    if (!part.data) return "Getter function is not specified.";
  }
  return std::nullopt;
}

template <class V>
tl::expected<void, std::string> VolumeMesher::addPart(const V& part) {
  if (auto error = checkPart(part)) return tl::unexpected(std::move(*error));
  if (params_.crossingPoint) return addPartInternal(part, params_.crossingPoint);
  return addPartInternal(part, linearCrossing);
}

// The template is defined in this source file, so callers elsewhere can link only against the
// volume types instantiated here.
template tl::expected<void, std::string> VolumeMesher::addPart(const SimpleVolume&);
template tl::expected<void, std::string> VolumeMesher::addPart(const FunctionVolume&);

template <class V, class Positioner>
tl::expected<void, std::string> VolumeMesher::addPartInternal(const V& part, const Positioner& positioner) {
  voxelSize_ = part.voxelSize;
  bool cached = params_.caching == LayerCaching::TwoLayers;
  if (params_.caching == LayerCaching::Auto) cached = std::is_same_v<V, FunctionVolume>;

  const int z0 = nextZ_, end = z0 + part.dims.z, Z = whole_.dims.z;
  // Consecutive parts share one slice. With Z = 10, a first part of 6 slices handles z 0 to 4 and
  // reads slice 5 just as the upper neighbour; the next part starts at 5 and handles it, so no
  // crossing is stored twice. The last part also handles its top slice.
  nextZ_ = end - 1;
  const int last = end == Z ? end - 1 : end - 2;

  const ProgressFn outer = subprogress(params_.progress, 0.0f, 0.3f);
  const ProgressFn inner = subprogress(outer, float(z0) / float(Z), float(last) / float(Z));
  const bool hasProgress = bool(params_.progress);
  PassState state;
  auto report = [&] {
    if (state.onCaller() && state.keepGoing.load() && !inner(float(state.counter.load()) / float(Z)))
      state.keepGoing.store(false);
    return state.keepGoing.load();
  };
  const ProgressFn reporter = hasProgress ? ProgressFn([&](float) { return report(); }) : ProgressFn{};

  const VolumeIndexer partIndexer(part.dims);
  const VoxelsVolumeAccessor<V> direct(part);
  const int dimX = whole_.dims.x, dimY = whole_.dims.y;
  const int64_t sliceSize = whole_.sliceSize;
  const Vector3f s = part.voxelSize, o = params_.origin;
  const float iso = params_.iso;
  // Values sit at voxel centres. Including z0 gives each part positions in the whole grid: with
  // voxel size 0.5, origin 0 and z0 = 5, the first slice lies at 2.75.
  const float cx0 = s.x * 0.5f + o.x, cy0 = s.y * 0.5f + o.y, cz0 = (float(z0) + 0.5f) * s.z + o.z;

  auto runBlock = [&](int b, auto& reader, auto&& prepare) {
    // A block can be split between two parts. With 4 layers per block and a first part ending at z
    // = 4, block 1 gets z = 4 now and 5 to 7 from the next part, appended to the same record. This
    // works because parts arrive in z order.
    const int zBegin = std::max(b * layersPerBlock_, z0), zEnd = std::min(last + 1, (b + 1) * layersPerBlock_);
    SeparationBlock& block = storage_.block(size_t(b));
    for (int z = zBegin; z < zEnd; ++z) {
      const int k = z - z0;
      if (!prepare(k, z == zBegin)) return;
      BaseBitSet invalid(static_cast<size_t>(sliceSize)), lower(static_cast<size_t>(sliceSize));
      const float pz = cz0 + float(k) * s.z;
      const bool hasUp = k + 1 < part.dims.z;
      for (int y = 0; y < dimY; ++y) {
        // Pushed even for a row without crossings, since findEdgePoints uses the row number as an
        // index into rowFirst.
        block.rowFirst.push_back(uint32_t(block.edges.size()));
        const float py = cy0 + float(y) * s.y;
        for (int x = 0; x < dimX; ++x) {
          if (hasProgress && !state.keepGoing.load(std::memory_order_relaxed)) return;
          const size_t inSlice = size_t(x) + size_t(y) * size_t(dimX);
          const uint64_t l = uint64_t(inSlice) + uint64_t(k) * uint64_t(sliceSize);
          const float v = reader.get(Vector3i{x, y, k}, l);
          if (std::isnan(v)) {
            // A NaN voxel gets no lower bit and no edges; edges that lead to a NaN neighbour are
            // dropped below as well.
            invalid.set(inSlice);
            continue;
          }
          const Vector3f p0{cx0 + float(x) * s.x, py, pz};
          // A value equal to iso counts as not lower. The neighbour test in `edge` uses the same
          // comparison, so both ends of an edge are classed alike wherever they are read.
          const bool low = v < iso;
          if (low) lower.set(inSlice);
          EdgePointIds ids;
          bool any = false;
          auto edge = [&](int axis, const Vector3i& q, uint64_t ql) {
            const float w = reader.get(q, ql);
            if (std::isnan(w) || low == (w < iso)) return;
            Vector3f p1 = p0;
            (axis == 0 ? p1.x : axis == 1 ? p1.y : p1.z) += (axis == 0 ? s.x : axis == 1 ? s.y : s.z);
            // The crossing is stored once, at the lower end of its edge, and the cells around that
            // edge look up the same id. That is what makes their triangles share vertices.
            ids.ids[axis] = int32_t(block.points.size());
            block.points.push_back(positioner(p0, p1, v, w, iso));
            any = true;
          };
          if (x + 1 < dimX) edge(0, Vector3i{x + 1, y, k}, l + 1);
          if (y + 1 < dimY) edge(1, Vector3i{x, y + 1, k}, l + uint64_t(dimX));
          if (hasUp) edge(2, Vector3i{x, y, k + 1}, l + uint64_t(sliceSize));
          // l counts from the part's first slice, while finalize looks voxels up by their index in
          // the whole grid, hence the added z0 slices.
          if (any) block.edges.emplace_back(l + uint64_t(z0) * uint64_t(sliceSize), ids);
        }
      }
      // Slices without set bits keep an empty bit set, which the readers take as all false.
      if (invalid.any()) invalidSlices_[size_t(z)] = std::move(invalid);
      if (lower.any()) lowerSlices_[size_t(z)] = std::move(lower);
      state.counter.fetch_add(1);
      if (hasProgress && !report()) return;
    }
  };

  Parallel::For(z0 / layersPerBlock_, last / layersPerBlock_ + 1, Parallel::CallSimplyMaker{}, [&](int b) {
    if (cached) {
      VoxelsVolumeCachingAccessor<V> cache(direct, partIndexer);
      // Each block has its own cache, so blocks share no loaded layers. The first slice of a block
      // must load afresh, and later ones step on by one layer.
      runBlock(b, cache, [&](int k, bool first) { return first ? cache.loadLayers(k, reporter) : cache.nextLayer(reporter); });
    } else {
      runBlock(b, direct, [](int, bool) { return true; });
    }
  });
  if (hasProgress && !state.keepGoing.load()) return canceledError();
  return {};
}

// The 64 bits from `pos` on, with zeros past the end. For pos 70 the low 58 bits come from word 1
// and the top 6 from word 2. At shift 0 the second word is left out, as a shift by 64 is
// undefined. The window can run into the next row, so callers must mask it.
uint64_t VolumeMesher::bitWindow(const BaseBitSet& bits, size_t pos) {
  if (pos >= bits.size()) return 0;
  const size_t w = pos / 64, shift = pos % 64;
  uint64_t out = bits.word(w) >> shift;
  if (shift && w + 1 < bits.num_blocks()) out |= bits.word(w + 1) << (64 - shift);
  return out;
}

bool VolumeMesher::cornerLower(int z, size_t index) const {
  const BaseBitSet& bits = lowerSlices_[size_t(z)];
  return index < bits.size() && bits.test(index);
}

bool VolumeMesher::cornerInvalid(int z, size_t index) const {
  const BaseBitSet& bits = invalidSlices_[size_t(z)];
  return index < bits.size() && bits.test(index);
}

void VolumeMesher::releaseSlice(int z) {
  BaseBitSet().swap(invalidSlices_[size_t(z)]);
  BaseBitSet().swap(lowerSlices_[size_t(z)]);
}

tl::expected<TesselSimple, std::string> VolumeMesher::finalize() {
  if (finalized_) return tl::unexpected<std::string>("marching cubes already finalized");
  const int Z = whole_.dims.z;
  if (nextZ_ + 1 != Z) return tl::unexpected<std::string>("Provided parts do not cover whole volume");
  // Set before the steps that can fail, so a mesher that exceeded the vertex limit or was stopped
  // here cannot be finalized again.
  finalized_ = true;
  const int64_t vertexCount = storage_.makeUniqueVids(params_.vertexLimit);
  if (vertexCount > params_.vertexLimit) return tl::unexpected<std::string>("Vertices number limit exceeded.");
  if (!reportProgress(params_.progress, 0.5f)) return canceledError();

  const bool anyInvalid = std::any_of(invalidSlices_.begin(), invalidSlices_.end(), [](const BaseBitSet& b) { return !b.empty(); });
  const auto& table = triangleTable();
  const int dimX = whole_.dims.x, dimY = whole_.dims.y;
  const uint64_t sliceSize = uint64_t(whole_.sliceSize);
  // Index steps from a cell's base voxel to its corners. With dimX 100 and slices of 5000 voxels,
  // corner 5 (dx 1, dz 1) is 5001 further on.
  const uint64_t cornerStep[8] = {0, 1, uint64_t(dimX), uint64_t(dimX) + 1, sliceSize, sliceSize + 1,
                                  sliceSize + uint64_t(dimX), sliceSize + uint64_t(dimX) + 1};
  const bool hasProgress = bool(params_.progress);
  const bool wantFaceVoxels = params_.faceVoxels != nullptr;
  PassState state;

  // The cell with base voxel (x, y, z): its case, then its triangles.
  auto emitCell = [&](SeparationBlock& block, int x, int y, int z) {
    const size_t inSlice = size_t(x) + size_t(y) * size_t(dimX);
    bool lower[8], invalid[8];
    for (int k = 0; k < 8; ++k) {
      const int cz = z + (k >> 2);
      const size_t ci = inSlice + size_t(k & 1) + ((k >> 1) & 1) * size_t(dimX);
      lower[k] = cornerLower(cz, ci);
      invalid[k] = anyInvalid && cornerInvalid(cz, ci);
    }
    int caseIndex = 0;
    for (int k = 0; k < 8; ++k) {
      bool low = lower[k];
      if (invalid[k]) {
        // An invalid corner borrows the class of its first valid mirror: corner 5 tries corner 4
        // first, since 5 ^ 1 = 4. If all seven mirrors are invalid too, the cell has no class and
        // yields nothing.
        int m = 0;
        while (m < 7 && invalid[k ^ kMirror[m]]) ++m;
        if (m == 7) return;
        low = lower[k ^ kMirror[m]];
      }
      if (low) caseIndex |= kCaseBit[k];
    }
    if (caseIndex == 0 || caseIndex == 255) return;
    const uint64_t base = uint64_t(inSlice) + uint64_t(z) * sliceSize;
    // Filled on first use, so entry[k] may be read only once looked[k] is set. Several edges can
    // start at one corner, and this saves repeated searches.
    const EdgePointIds* entry[8];
    bool looked[8] = {};
    const auto& row = table[size_t(caseIndex)];
    int32_t ids[16];
    for (size_t i = 0; i < row.size(); ++i) {
      const int e = row[i], k = kEdgeCorner[e];
      if (!looked[k]) {
        entry[k] = storage_.findEdgePoints(base + cornerStep[k]);
        looked[k] = true;
      }
      ids[i] = entry[k] ? entry[k]->ids[kEdgeAxis[e]] : -1;
      // A cell whose lower bits were partly borrowed keeps all its triangles
      // or none, so no triangle hangs on a missing vertex.
      if (ids[i] < 0) return;
    }
    for (size_t i = 0; i + 2 < row.size(); i += 3) {
      const VertId a(ids[i]), bb(ids[i + 1]), c(ids[i + 2]);
      // Swapping the last two vertices reverses the winding, which turns the face normals to the
      // other side.
      block.triangles.push_back(params_.belowIsoInside ? Index<VertId, 3>{{a, c, bb}} : Index<VertId, 3>{{a, bb, c}});
      if (wantFaceVoxels) block.faceVoxels.push_back(base);
    }
  };

  Parallel::For(0, blockCount_, Parallel::CallSimplyMaker{}, [&](int b) {
    SeparationBlock& block = storage_.block(size_t(b));
    // Cells lie between two slices, so there are Z - 1 layers of them. The top layer of a block
    // reads the next block's first slice and its edge points, which this pass does not change.
    const int zBegin = b * layersPerBlock_, zEnd = std::min((b + 1) * layersPerBlock_, Z - 1);
    for (int z = zBegin; z < zEnd; ++z) {
      const BaseBitSet* low[4] = {&lowerSlices_[size_t(z)], &lowerSlices_[size_t(z)], &lowerSlices_[size_t(z) + 1],
                                  &lowerSlices_[size_t(z) + 1]};
      const BaseBitSet* inv[4] = {&invalidSlices_[size_t(z)], &invalidSlices_[size_t(z)],
                                  &invalidSlices_[size_t(z) + 1], &invalidSlices_[size_t(z) + 1]};
      for (int y = 0; y + 1 < dimY; ++y) {
        const size_t rowStart[4] = {size_t(y) * size_t(dimX), size_t(y + 1) * size_t(dimX), size_t(y) * size_t(dimX),
                                    size_t(y + 1) * size_t(dimX)};
        // 63 cells at a time from bit windows of the four corner rows: only
        // cells with mixed classes, or with some but not all corners
        // invalid, can yield triangles.
        for (int x0 = 0; x0 + 1 < dimX; x0 += 63) {
          if (hasProgress && !state.keepGoing.load(std::memory_order_relaxed)) return;
          uint64_t anyLow = 0, allLow = ~uint64_t(0), anyInv = 0, allInv = ~uint64_t(0);
          for (int r = 0; r < 4; ++r) {
            const uint64_t l = bitWindow(*low[r], rowStart[r] + size_t(x0));
            // Bit i now covers cell i, from voxels i and i + 1. If all four rows read 0110, the OR
            // gives 0111 and the AND 0010: cells 0 and 2 are mixed, cell 1 is wholly lower. The 64
            // voxels of a window thus give 63 cells.
            anyLow |= l | (l >> 1);
            allLow &= l & (l >> 1);
            const uint64_t i = anyInvalid ? bitWindow(*inv[r], rowStart[r] + size_t(x0)) : 0;
            anyInv |= i | (i >> 1);
            allInv &= i & (i >> 1);
          }
          // With dimX = 100 the first window covers 63 cells and the second 36. At most 63 also
          // keeps the shift in the mask defined.
          const int cells = std::min(63, dimX - 1 - x0);
          // Invalid voxels have no lower bit, so the class bits alone can make a cell look
          // uniform; partly invalid cells therefore go to emitCell, where the borrowing decides.
          uint64_t mask = ~allInv & (anyInv | (anyLow & ~allLow)) & ((uint64_t(1) << cells) - 1);
          // Each round takes the lowest set bit and then clears it, so cells are visited with x
          // rising.
          for (; mask; mask &= mask - 1) {
            if (hasProgress && !state.keepGoing.load(std::memory_order_relaxed)) return;
            emitCell(block, x0 + std::countr_zero(mask), y, z);
          }
        }
      }
      // A block's first slice is also the upper slice of the block before, which may still be
      // reading it, so it is kept until the pass ends. Slice 0 has no block before it.
      if (z > zBegin || z == 0) releaseSlice(z);
      // The last slice is read by this top layer of cells alone, so it can go as soon as the layer
      // is done.
      if (z + 2 == Z) releaseSlice(z + 1);
      const int done = state.counter.fetch_add(1) + 1;
      if (hasProgress && state.onCaller()) {
        if (!params_.progress(std::lerp(0.5f, 0.85f, float(done) / float(Z)))) {
          state.keepGoing.store(false);
          return;
        }
      }
    }
  });
  if (hasProgress && !state.keepGoing.load()) return canceledError();

  // Frees the first slices of the blocks, which the pass had to keep.
  for (int z = 0; z < Z; ++z) releaseSlice(z);
  TesselSimple result;
  // Must follow the cell pass, as it drops the edge records. Taking triangles before the points
  // are allocated keeps the two from adding to peak memory.
  result.triangles = storage_.takeTriangles(params_.faceVoxels);
  if (!reportProgress(params_.progress, 0.95f)) return canceledError();
  // takePoints writes at offsets and does not grow the array, so it needs its full size first.
  detail::resizeFresh(result.points, size_t(vertexCount));
  storage_.takePoints(result.points);
  if (!reportProgress(params_.progress, 1.0f)) return canceledError();
  return result;
}

}  // namespace wold::volume
