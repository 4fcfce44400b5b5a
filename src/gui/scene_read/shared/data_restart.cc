/*
 * Works out, node by node, which primitive restart index each drawn geometry is drawn with, and
 * rewrites restart-holding element lists as plain list primitives. SceneRestarts carries the
 * GL_PRIMITIVE_RESTART mode and the restart index down from parents through each node's state,
 * honouring OVERRIDE and PROTECTED. SceneRestartsOfGeometries groups those results per geometry in
 * sorted order. SceneDrawnRestarts keeps a node's index only where that geometry's element lists
 * hold it. ScenePrimitiveWithoutRestarts then splits an element list at that index and converts
 * each run to its list mode, in new buffers that the caller keeps alive.
 */
#include "gui/scene_read/shared/data_restart.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <osg/GL>
#include <osg/GLDefines>
#include <osg/StateAttribute>
#include <utility>

#include "gui/scene_read/shared/data_values.h"

namespace zephal {
namespace {

// GL_PRIMITIVE_RESTART's value and the restart index where a node is drawn.
struct InEffect {
  uint32_t mode = 0;  // osg::StateAttribute's bits; off
  // Matters only when mode has ON set, and stays 0 until some state sets the restart-index
  // attribute.
  uint32_t index = 0;
};

// Each GL_PRIMITIVE_RESTART entry not marked INHERIT replaces the inherited value, unless the
// inherited value carries OVERRIDE and the entry lacks PROTECTED; when one state has several such
// entries, the last one that wins stands. The index takes the state's restart_index whenever the
// attribute bit is set, with no override rule.
InEffect Apply(const SceneState& state, InEffect effect) {
  for (const SceneMode& mode : state.modes) {
    if (mode.mode != GL_PRIMITIVE_RESTART ||
        (mode.value & osg::StateAttribute::INHERIT)) {
      continue;
    }
    const bool overridden = (effect.mode & osg::StateAttribute::OVERRIDE) &&
                            !(mode.value & osg::StateAttribute::PROTECTED);
    if (!overridden) effect.mode = mode.value;
  }
  if (state.attributes & kSceneRestartIndex) {
    effect.index = state.restart_index;
  }
  return effect;
}

// The list mode the primitives of `mode` are drawn in.
uint32_t ListModeOf(uint32_t mode) {
  // Strips and loops become lines; triangle strips, fans and polygons become triangles; quad
  // strips become quads; any other mode maps to itself.
  switch (mode) {
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
      return GL_LINES;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      return GL_TRIANGLES;
    case GL_QUAD_STRIP:
      return GL_QUADS;
    default:
      return mode;
  }
}

// Appends to `out` the primitives of the run `v` of `n` vertex numbers
// drawn in `mode`, in `mode`'s list mode: OpenGL's order of their corners,
// turned so that each ends on its flat shade's vertex where that differs.
template <typename Index>
void AddRun(uint32_t mode, const Index* v, uint64_t n,
            std::vector<Index>* out) {
  const auto add = [out](std::initializer_list<Index> corners) {
    out->insert(out->end(), corners);
  };
  // Where SceneVerticesPerPrimitive gives a count, the run is already a list: whole primitives are
  // copied and an incomplete tail is dropped, so with a count of 3 a run of 7 keeps 6.
  const uint64_t each = SceneVerticesPerPrimitive(mode);
  if (each != 0) {
    out->insert(out->end(), v, v + n / each * each);
    return;
  }
  switch (mode) {
    case GL_LINE_STRIP:
      for (uint64_t i = 0; i + 1 < n; ++i) add({v[i], v[i + 1]});
      break;
    case GL_LINE_LOOP:
      for (uint64_t i = 0; i + 1 < n; ++i) add({v[i], v[i + 1]});
      if (n >= 2) add({v[n - 1], v[0]});
      break;
    case GL_TRIANGLE_STRIP:
      for (uint64_t i = 0; i + 2 < n; ++i) {
        // Odd triangles swap their first two corners so that every triangle keeps the strip's
        // winding, and each still ends on v[i + 2]. For example, 0 1 2 3 gives (0 1 2) and (2 1
        // 3).
        if (i % 2 == 0) {
          add({v[i], v[i + 1], v[i + 2]});
        } else {
          add({v[i + 1], v[i], v[i + 2]});
        }
      }
      break;
    case GL_TRIANGLE_FAN:
      for (uint64_t i = 1; i + 1 < n; ++i) add({v[0], v[i], v[i + 1]});
      break;
    case GL_QUAD_STRIP:
      // The quad 2i, 2i+1, 2i+3, 2i+2 is shaded flat by 2i+3.
      for (uint64_t i = 0; 2 * i + 3 < n; ++i) {
        // Starting the quad at 2i+2 keeps its cycle of corners, and so its winding, while putting
        // 2i+3 last.
        add({v[2 * i + 2], v[2 * i], v[2 * i + 1], v[2 * i + 3]});
      }
      break;
    case GL_POLYGON:
      // A polygon is shaded flat by its first vertex.
      for (uint64_t i = 1; i + 1 < n; ++i) add({v[i], v[i + 1], v[0]});
      break;
    default:
      break;
  }
}

// Scans the element values one by one, widening each to 64 bits to compare it with `restart`.
template <typename Index>
bool Holds(const ScenePrimitive& primitives, uint64_t restart) {
  for (uint64_t i = 0; i < primitives.count; ++i) {
    if (SceneValueAt<Index>(primitives.values, i) == restart) return true;
  }
  return false;
}

// Marks in `held` which of the sorted `restarts` the vertex numbers of
// type `Index` of `primitives` hold.
template <typename Index>
void MarkHeldOf(const ScenePrimitive& primitives,
                const std::vector<uint64_t>& restarts,
                std::vector<bool>* held) {
  // Looks each value up by binary search, which needs `restarts` sorted, so one pass marks all of
  // a geometry's restart indices at once.
  for (uint64_t i = 0; i < primitives.count; ++i) {
    const uint64_t value = SceneValueAt<Index>(primitives.values, i);
    const auto at = std::lower_bound(restarts.begin(), restarts.end(), value);
    if (at != restarts.end() && *at == value) {
      (*held)[at - restarts.begin()] = true;
    }
  }
}

// Only element lists can hold a restart index; other kinds leave `held` as it is.
void MarkHeld(const ScenePrimitive& primitives,
              const std::vector<uint64_t>& restarts, std::vector<bool>* held) {
  switch (primitives.kind) {
    case ScenePrimitiveKind::kElementsUByte:
      return MarkHeldOf<uint8_t>(primitives, restarts, held);
    case ScenePrimitiveKind::kElementsUShort:
      return MarkHeldOf<uint16_t>(primitives, restarts, held);
    case ScenePrimitiveKind::kElementsUInt:
      return MarkHeldOf<uint32_t>(primitives, restarts, held);
    default:
      return;
  }
}

// Splits the element values at each `restart` and converts every run between them with AddRun, so
// the restart value itself never reaches the output. For example, a triangle strip 0 1 2 3 R 4 5 6
// becomes GL_TRIANGLES 0 1 2, 2 1 3, 4 5 6 with a count of 9.
template <typename Index>
ScenePrimitive WithoutRestarts(
    const ScenePrimitive& primitives, uint64_t restart,
    std::vector<std::unique_ptr<uint8_t[]>>* buffers) {
  std::vector<Index> run;
  std::vector<Index> out;
  const auto end_run = [&] {
    AddRun(primitives.mode, run.data(), run.size(), &out);
    run.clear();
  };
  for (uint64_t i = 0; i < primitives.count; ++i) {
    const Index value = SceneValueAt<Index>(primitives.values, i);
    if (value == restart) {
      end_run();
    } else {
      run.push_back(value);
    }
  }
  end_run();
  const size_t bytes = out.size() * sizeof(Index);
  // The new values are owned by `buffers`, so `made.values` stays valid only while that entry
  // lives; at least one byte is allocated even when no primitive remains.
  buffers->emplace_back(new uint8_t[bytes == 0 ? 1 : bytes]);
  std::memcpy(buffers->back().get(), out.data(), bytes);
  // The copy keeps kind and first, and replaces mode, count and values.
  ScenePrimitive made = primitives;
  made.mode = ListModeOf(primitives.mode);
  made.count = out.size();
  made.values = {buffers->back().get(), bytes};
  return made;
}

}  // namespace

std::vector<uint64_t> SceneRestarts(const SceneData& data) {
  // Nodes are walked in order, so a parent's effect is known only when its index is lower; a node
  // whose parent does not come before it starts from the default, with restart off.
  std::vector<InEffect> effects(data.nodes.size());
  std::vector<uint64_t> restarts(data.nodes.size(), kSceneNoRestart);
  for (size_t i = 0; i < data.nodes.size(); ++i) {
    const SceneNode& node = data.nodes[i];
    InEffect effect;
    if (node.parent < i) effect = effects[node.parent];
    // A state index out of range leaves the inherited effect unchanged.
    if (node.state < data.states.size()) {
      effect = Apply(data.states[node.state], effect);
    }
    effects[i] = effect;
    // A node gets an index only when its mode has ON set; every other node keeps kSceneNoRestart.
    if (effect.mode & osg::StateAttribute::ON) restarts[i] = effect.index;
  }
  return restarts;
}

std::vector<std::vector<uint64_t>> SceneRestartsOfGeometries(
    const SceneData& data, const std::vector<uint64_t>& restarts) {
  // Collects pairs of geometry and restart index. Sorting them and removing duplicates leaves each
  // geometry's indices ascending and distinct, which the later binary searches rely on.
  std::vector<std::pair<uint32_t, uint64_t>> drawn;
  for (size_t i = 0; i < data.nodes.size(); ++i) {
    const SceneNode& node = data.nodes[i];
    // Geometry nodes whose detail is out of range are skipped.
    if (node.kind == SceneNodeKind::kGeometry &&
        node.detail < data.geometries.size()) {
      drawn.emplace_back(node.detail, restarts[i]);
    }
  }
  std::sort(drawn.begin(), drawn.end());
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  std::vector<std::vector<uint64_t>> of_geometries(data.geometries.size());
  for (const auto& [geometry, restart] : drawn) {
    of_geometries[geometry].push_back(restart);
  }
  for (std::vector<uint64_t>& of_geometry : of_geometries) {
    // A geometry that no node draws gets kSceneNoRestart alone, so every entry is non-empty and
    // front() can be read.
    if (of_geometry.empty()) of_geometry.push_back(kSceneNoRestart);
  }
  return of_geometries;
}

std::vector<uint64_t> SceneDrawnRestarts(const SceneData& data) {
  std::vector<uint64_t> restarts = SceneRestarts(data);
  // The restart indices each geometry is drawn with, and which it holds.
  const std::vector<std::vector<uint64_t>> drawn_with =
      SceneRestartsOfGeometries(data, restarts);
  std::vector<std::vector<bool>> held(data.geometries.size());
  for (size_t g = 0; g < data.geometries.size(); ++g) {
    const std::vector<uint64_t>& with = drawn_with[g];
    // kSceneNoRestart, the largest, alone: no restart to look for.
    if (with.front() == kSceneNoRestart) continue;
    held[g].assign(with.size(), false);
    for (const ScenePrimitive& primitives : data.geometries[g].primitives) {
      MarkHeld(primitives, with, &held[g]);
    }
  }
  for (size_t i = 0; i < data.nodes.size(); ++i) {
    const SceneNode& node = data.nodes[i];
    // Nodes that are not geometry, and geometry nodes drawn with restart off, end up as
    // kSceneNoRestart.
    if (node.kind != SceneNodeKind::kGeometry ||
        restarts[i] == kSceneNoRestart) {
      restarts[i] = kSceneNoRestart;
      continue;
    }
    const std::vector<uint64_t>& with = drawn_with[node.detail];
    // restarts[i] was gathered for this geometry, so `at` finds it in `with`. An index the
    // geometry's element lists never hold is dropped, since drawing with it would restart nothing.
    const auto at = std::lower_bound(with.begin(), with.end(), restarts[i]);
    if (!held[node.detail][at - with.begin()]) restarts[i] = kSceneNoRestart;
  }
  return restarts;
}

bool SceneHoldsRestart(const ScenePrimitive& primitives, uint64_t restart) {
  switch (primitives.kind) {
    case ScenePrimitiveKind::kElementsUByte:
      return Holds<uint8_t>(primitives, restart);
    case ScenePrimitiveKind::kElementsUShort:
      return Holds<uint16_t>(primitives, restart);
    case ScenePrimitiveKind::kElementsUInt:
      return Holds<uint32_t>(primitives, restart);
    default:
      // Restart ends primitives drawn by vertex numbers only.
      return false;
  }
}

// Element lists come back in list mode with new values in `buffers`, even when they hold no
// restart; any other kind comes back unchanged.
ScenePrimitive ScenePrimitiveWithoutRestarts(
    const ScenePrimitive& primitives, uint64_t restart,
    std::vector<std::unique_ptr<uint8_t[]>>* buffers) {
  switch (primitives.kind) {
    case ScenePrimitiveKind::kElementsUByte:
      return WithoutRestarts<uint8_t>(primitives, restart, buffers);
    case ScenePrimitiveKind::kElementsUShort:
      return WithoutRestarts<uint16_t>(primitives, restart, buffers);
    case ScenePrimitiveKind::kElementsUInt:
      return WithoutRestarts<uint32_t>(primitives, restart, buffers);
    default:
      return primitives;
  }
}

}  // namespace zephal
