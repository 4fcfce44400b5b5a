#include "gui/scene_read/window/data_split.h"

#include <algorithm>
#include <limits>
#include <osg/GL>

#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// The bytes of the values of `geometry` bound as `binding`: of each vertex,
// of each primitive set, or all the values bound overall (a part holds the
// arrays of those whole).
uint64_t BytesBound(const SceneData& data, const SceneGeometry& geometry,
                    SceneBinding binding) {
  uint64_t bytes = 0;
  for (const SceneArrayRef& ref : geometry.arrays) {
    if (ref.array == kNoIndex || ref.binding != binding) continue;
    const SceneArray& array = data.arrays[ref.array];
    bytes += binding == SceneBinding::kOverall ? array.bytes.size
                                               : ElementBytes(array.element);
  }
  return bytes;
}

// The kind of vertex numbers that numbers `vertices` vertices.
ScenePrimitiveKind ElementsFor(uint64_t vertices) {
  if (vertices <= std::numeric_limits<uint8_t>::max() + uint64_t{1}) {
    return ScenePrimitiveKind::kElementsUByte;
  }
  if (vertices <= std::numeric_limits<uint16_t>::max() + uint64_t{1}) {
    return ScenePrimitiveKind::kElementsUShort;
  }
  return ScenePrimitiveKind::kElementsUInt;
}

// Gathers primitives into a part until it holds about `bytes_`, hands the
// part over and begins the next. A vertex that vertex numbers name is
// taken into a part once; runs of vertices drawn in order are taken as
// they are.
class Splitter {
 public:
  using Primitives = SceneGeometryPart::Primitives;

  Splitter(const SceneData& data, const SceneGeometry& geometry, uint64_t bytes,
           const std::function<bool(const SceneGeometryPart&)>& take)
      : geometry_(geometry),
        vertex_bytes_(BytesBound(data, geometry, SceneBinding::kPerVertex)),
        set_bytes_(BytesBound(data, geometry, SceneBinding::kPerPrimitiveSet)),
        overall_bytes_(BytesBound(data, geometry, SceneBinding::kOverall)),
        bytes_(bytes),
        take_(take),
        held_(overall_bytes_) {
    const uint32_t vertices = geometry.arrays[kSceneVertices].array;
    if (vertices != kNoIndex) {
      in_part_.assign(data.arrays[vertices].count, kNoIndex);
    }
  }

  void Split() {
    for (uint32_t set = 0; set < geometry_.primitives.size() && !stopped_;
         ++set) {
      const ScenePrimitive& primitives = geometry_.primitives[set];
      switch (primitives.kind) {
        case ScenePrimitiveKind::kArrays:
          SplitArrays(set, primitives);
          break;
        case ScenePrimitiveKind::kArrayLengths:
          SplitRuns(set, primitives);
          break;
        case ScenePrimitiveKind::kElementsUByte:
          SplitElements<uint8_t>(set, primitives);
          break;
        case ScenePrimitiveKind::kElementsUShort:
          SplitElements<uint16_t>(set, primitives);
          break;
        case ScenePrimitiveKind::kElementsUInt:
          SplitElements<uint32_t>(set, primitives);
          break;
      }
    }
    HandOver();
  }

 private:
  // Hands the part over before what would make it hold more than bytes_:
  // the values of `vertices` vertices, `numbers` vertex numbers or run
  // lengths, and those of a primitive set.
  void MakeRoomFor(uint64_t vertices, uint64_t numbers) {
    const uint64_t more =
        vertices * vertex_bytes_ + numbers * sizeof(uint32_t) + set_bytes_;
    if (!part_.primitives.empty() && held_ + more > bytes_) HandOver();
  }

  void HandOver() {
    if (part_.primitives.empty() || stopped_) return;
    for (Primitives& primitives : part_.primitives) {
      if (primitives.kind != ScenePrimitiveKind::kArrays &&
          primitives.kind != ScenePrimitiveKind::kArrayLengths) {
        primitives.kind =
            std::max(primitives.kind, ElementsFor(part_.vertices.size()));
      }
    }
    stopped_ = !take_(part_);
    for (const uint32_t vertex : part_.vertices) {
      if (vertex < in_part_.size()) in_part_[vertex] = kNoIndex;
    }
    part_.vertices.clear();
    part_.primitives.clear();
    held_ = overall_bytes_;
  }

  // The part's share of primitive set `set`, of `kind`, begun when the
  // part's last share is of another set.
  Primitives& ShareOf(uint32_t set, const ScenePrimitive& primitives) {
    if (part_.primitives.empty() || part_.primitives.back().set != set) {
      Primitives share;
      share.set = set;
      share.kind = primitives.kind;
      share.mode = primitives.mode;
      share.first = static_cast<uint32_t>(part_.vertices.size());
      part_.primitives.push_back(std::move(share));
      held_ += set_bytes_;
    }
    return part_.primitives.back();
  }

  // Takes the vertices from `first` on into the part, in their order.
  void TakeRun(uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      part_.vertices.push_back(static_cast<uint32_t>(first + i));
    }
    held_ += count * vertex_bytes_;
  }

  void SplitArrays(uint32_t set, const ScenePrimitive& primitives) {
    const uint64_t each = SceneVerticesPerPrimitive(primitives.mode);
    const auto first = static_cast<uint64_t>(primitives.first);
    uint64_t done = 0;
    while (done < primitives.count && !stopped_) {
      const uint64_t left = primitives.count - done;
      uint64_t count = each == 0 ? left : std::min(each, left);
      MakeRoomFor(count, 0);
      Primitives& share = ShareOf(set, primitives);
      if (each != 0 && vertex_bytes_ != 0) {
        // As many whole primitives as the part has room for, one at least.
        const uint64_t room = held_ < bytes_ ? bytes_ - held_ : 0;
        const uint64_t fit =
            std::max<uint64_t>(room / (each * vertex_bytes_), 1);
        count = std::min(fit * each, left);
      }
      share.count += static_cast<uint32_t>(count);
      TakeRun(first + done, count);
      done += count;
    }
  }

  void SplitRuns(uint32_t set, const ScenePrimitive& primitives) {
    uint64_t first = static_cast<uint64_t>(primitives.first);
    for (uint64_t run = 0; run < primitives.count && !stopped_; ++run) {
      const auto length =
          static_cast<uint64_t>(SceneValueAt<int32_t>(primitives.values, run));
      MakeRoomFor(length, 1);
      ShareOf(set, primitives).values.push_back(static_cast<uint32_t>(length));
      held_ += sizeof(int32_t);
      TakeRun(first, length);
      first += length;
    }
  }

  template <typename Index>
  void SplitElements(uint32_t set, const ScenePrimitive& primitives) {
    const uint64_t each = SceneVerticesPerPrimitive(primitives.mode);
    uint64_t done = 0;
    while (done < primitives.count && !stopped_) {
      const uint64_t count = each == 0
                                 ? primitives.count
                                 : std::min(each, primitives.count - done);
      MakeRoomFor(count, count);
      Primitives& share = ShareOf(set, primitives);
      for (uint64_t i = done; i < done + count; ++i) {
        const Index vertex = SceneValueAt<Index>(primitives.values, i);
        uint32_t& number = in_part_[vertex];
        if (number == kNoIndex) {
          number = static_cast<uint32_t>(part_.vertices.size());
          part_.vertices.push_back(vertex);
          held_ += vertex_bytes_;
        }
        share.values.push_back(number);
      }
      held_ += count * sizeof(uint32_t);
      done += count;
    }
  }

  const SceneGeometry& geometry_;
  const uint64_t vertex_bytes_;
  const uint64_t set_bytes_;
  const uint64_t overall_bytes_;
  const uint64_t bytes_;
  const std::function<bool(const SceneGeometryPart&)>& take_;
  // Whether `take_` asked for no more parts.
  bool stopped_ = false;
  // Each of the geometry's vertices' number in the part, if it is there by
  // a vertex number; kNoIndex where not.
  std::vector<uint32_t> in_part_;
  SceneGeometryPart part_;
  uint64_t held_;
};

}  // namespace

uint64_t SceneGeometryBytes(const SceneData& data,
                            const SceneGeometry& geometry) {
  uint64_t bytes = 0;
  for (const SceneArrayRef& ref : geometry.arrays) {
    if (ref.array != kNoIndex) bytes += data.arrays[ref.array].bytes.size;
  }
  for (const ScenePrimitive& primitives : geometry.primitives) {
    bytes += primitives.values.size;
  }
  return bytes;
}

void SplitSceneGeometry(
    const SceneData& data, const SceneGeometry& geometry, uint64_t bytes,
    const std::function<bool(const SceneGeometryPart&)>& take) {
  Splitter(data, geometry, bytes, take).Split();
}

}  // namespace zephal
