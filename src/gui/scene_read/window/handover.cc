#include "gui/scene_read/window/handover.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/data_check.h"
#include "gui/scene_read/shared/data_layout.h"
#include "gui/scene_read/shared/reader_protocol.h"
#include "gui/scene_read/window/data_build.h"
#include "gui/scene_read/window/data_memory.h"

namespace zephal {
namespace {

SceneFileRead UnreadableHandover() {
  SceneFileRead read;
  read.reason = "cannot read the scene read apart from the window";
  return read;
}

bool Stopped(const SceneReadCancel* cancel) {
  return cancel != nullptr && cancel->cancelled();
}

// The hand-over of the `size` bytes at `bytes`, unless `cancel` stops it.
SceneFileRead ReadBytes(const uint8_t* bytes, uint64_t size,
                        const SceneReadCancel* cancel) {
  SceneFileRead read;
  SceneData data;
  if (!ParseSceneLayout(bytes, size, &read, &data)) return UnreadableHandover();
  if (Stopped(cancel)) return CancelledSceneRead();
  const std::string fault = SceneDataFault(data);
  if (!fault.empty()) {
    read.reason = DamagedFileReason(fault);
    read.left_out.clear();
    return read;
  }
  if (Stopped(cancel)) return CancelledSceneRead();
  read.scene =
      BuildScene(data, kSceneLargestBuiltGeometry, &read.left_out, cancel);
  // Data with nodes builds a scene unless the build was asked to stop.
  if (read.scene == nullptr && !data.nodes.empty()) return CancelledSceneRead();
  return read;
}

}  // namespace

int MakeSceneHandoverFile() {
  return memfd_create("lumeth-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

SceneFileRead ReadSceneHandover(int descriptor, const SceneReadCancel* cancel) {
  const int seals = fcntl(descriptor, F_GET_SEALS);
  struct stat status;
  if (seals < 0 || (seals & kSceneHandoverSeals) != kSceneHandoverSeals ||
      fstat(descriptor, &status) != 0 || status.st_size <= 0) {
    return UnreadableHandover();
  }
  // Read rather than mapped: a fresh mapping costs a fault per page at its
  // first read where faults are dear, and the bytes checked are then the
  // window's own. The seals keep the size read.
  const auto size = static_cast<uint64_t>(status.st_size);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (bytes == nullptr) return UnreadableHandover();
  // Made and read a share at a time, the cancel looked at before each.
  constexpr uint64_t kShare = uint64_t{64} << 20;
  uint64_t done = 0;
  uint64_t prepared = 0;
  while (done < size) {
    if (Stopped(cancel)) return CancelledSceneRead();
    const uint64_t share = std::min(size - done, kShare);
    if (done + share > prepared) {
      PrepareForFill(bytes.get() + prepared, done + share - prepared);
      prepared = done + share;
    }
    const ssize_t part =
        pread(descriptor, bytes.get() + done, share, static_cast<off_t>(done));
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return UnreadableHandover();
    done += static_cast<uint64_t>(part);
  }
  return ReadBytes(bytes.get(), size, cancel);
}

}  // namespace zephal
