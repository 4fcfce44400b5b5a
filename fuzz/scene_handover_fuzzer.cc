// What the window makes of a hand-over from the reading program
// (gui/scene_read/window/handover.h), whatever bytes it holds, and one frame of
// the scene it builds drawn by a real viewer (scene_frame.h): the window's
// checks stand against anything a reading program could hand back. The
// layout's size field (after its magic and version) is set to the input's
// size, so that bytes put in or taken out reach the parser rather than the
// size check alone (which the layout's tests cover).

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/scene_read/window/handover.h"
#include "scene_frame.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX\nleak:libGL.so\nleak:_dri.so\nleak:libLLVM\n"
         "leak:libX11\nleak:libxcb\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSizeField = 16;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() >= kSizeField + sizeof(uint64_t)) {
    const uint64_t whole = bytes.size();
    std::memcpy(&bytes[kSizeField], &whole, sizeof(whole));
  }
  const int file = zephal::MakeSceneHandoverFile();
  if (file < 0) std::abort();
  size_t written = 0;
  while (written < size) {
    const ssize_t part = write(file, bytes.data() + written, size - written);
    if (part <= 0) std::abort();
    written += static_cast<size_t>(part);
  }
  if (fcntl(file, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW) !=
      0) {
    std::abort();
  }
  const zephal::SceneFileRead read = zephal::ReadSceneHandover(file);
  close(file);
  if (read.scene != nullptr) zephal::fuzz::DrawOneFrame(read.scene.get());
  return 0;
}
