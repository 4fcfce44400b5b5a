/*
 * Writes a model's scene file and three text files into a folder. Their names combine the attempt
 * number, the registered-image count and a letter taken from the snapshot type. WriteDebugSnapshot
 * writes them into project_dir only when the debug-snapshot switch is on.
 */
#include "engine/debug_snapshot.h"

#include "base/reconstruction_io.h"
#include "base/run_state.h"
#include "engine/mapping_results.h"
#include "sfm/run_parameters.h"
#include "util/string.h"

namespace zephal {
namespace {

// Types 0 to 3 give A to D; any other type, negative values included, also gives D.
char SnapshotLetter(const int type) {
  switch (type) {
    case 0:
      return 'A';
    case 1:
      return 'B';
    case 2:
      return 'C';
    default:
      return 'D';
  }
}

}  // namespace

void WriteDebugSnapshotFiles(const Reconstruction& reconstruction,
                             const unsigned int sequence, const int type,
                             const std::string& folder) {
  const char letter = SnapshotLetter(type);
  // Read once so the scene file and the text files carry the same count. For example, sequence 12,
  // 3 images and type 0 give geometryA12_3.osgt and Cameras12_3A.txt.
  const size_t num_reg_images = reconstruction.NumRegImages();
  WriteSceneFile(*BuildSceneGroup({&reconstruction}),
                 folder + FormatString("geometry%c%u_%zu.osgt", letter,
                                       sequence, num_reg_images));
  const std::string suffix =
      FormatString("%u_%zu%c.txt", sequence, num_reg_images, letter);
  WriteText(reconstruction, folder + "Cameras" + suffix,
            folder + "Images" + suffix, folder + "Points3D" + suffix);
}

void WriteDebugSnapshot(const Reconstruction& reconstruction,
                        const unsigned int sequence, const int type) {
  if (!SwitchIsOn(kSwitchDebugSnapshots)) {
    return;
  }
  WriteDebugSnapshotFiles(reconstruction, sequence, type, project_dir);
}

}  // namespace zephal
