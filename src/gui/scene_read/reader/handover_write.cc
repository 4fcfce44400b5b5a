#include "gui/scene_read/reader/handover_write.h"

#include <fcntl.h>

#include <string>

#include "gui/scene_read/reader/data_take.h"
#include "gui/scene_read/reader/read_budget_hooks.h"
#include "gui/scene_read/shared/data.h"
#include "gui/scene_read/shared/data_check.h"
#include "gui/scene_read/shared/data_layout.h"
#include "gui/scene_read/shared/reader_protocol.h"

namespace zephal {

bool WriteSceneHandover(int descriptor, const SceneFileRead& read) {
  SceneFileRead texts;
  texts.reason = read.reason;
  texts.refused = read.refused;
  texts.left_out = read.left_out;
  SceneData data;
  // Whatever the reader made of a file that claims what its bytes cannot
  // hold, the file is damaged.
  const std::string damage = TakeDamageMetInside();
  if (!damage.empty() && !read.cancelled) {
    texts.reason = DamagedFileReason(damage);
    texts.left_out.clear();
  } else if (read.scene != nullptr) {
    data = TakeSceneData(*read.scene, &texts.left_out);
    const std::string fault = SceneDataFault(data);
    if (!fault.empty()) {
      data = SceneData();
      texts.reason = DamagedFileReason(fault);
      texts.left_out.clear();
    }
  }
  // Nothing maps the file for writing: the seals take.
  return WriteSceneLayout(descriptor, texts, data) &&
         fcntl(descriptor, F_ADD_SEALS, kSceneHandoverSeals) == 0;
}

}  // namespace zephal
