/*
 * Checks a scene file before the window reads it. ReadSceneApart first checks a PLY file's layout
 * through a copy of its descriptor, then rewinds and has ReadApart spawn the check program. The
 * program inherits the file and a handover file, with a memory limit and a time limit scaled by
 * file size. The child's exit status becomes a reason, and the handover is read only after a clean
 * exit. A returned scene is then checked for geometry faults. Any reason with the damaged-file
 * prefix also puts the file among the refused files.
 */
#include "gui/scene_check.h"

#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <osgDB/FileNameUtils>
#include <string>
#include <vector>

#include "base/ply_layout.h"
#include "engine/child_process.h"
#include "gui/scene_geometry_check.h"
#include "gui/scene_handover.h"
#include "util/file_opening.h"

namespace zephal {

namespace {

constexpr char kSceneCheckProgramName[] = "lumeth-scene-check";

constexpr int64_t kMegabyte = 1 << 20;

bool Rewind(int descriptor, std::string* reason) {
  // lseek returns the new offset, so 0 means the file is back at its start. A failure leaves its
  // reason in the caller's field, which stops the later steps.
  if (lseek(descriptor, 0, SEEK_SET) == 0) return true;
  *reason = std::string("cannot go back to its start: ") + std::strerror(errno);
  return false;
}

// The layout fault of the PLY file at `descriptor`; the descriptor stays
// open (the stream reads a copy of it).
std::string PlyDamage(int descriptor) {
  // dup shares the file offset with the descriptor, which is why ReadSceneApart rewinds again
  // after this check.
  const int copy = dup(descriptor);
  if (copy < 0) {
    return std::string("cannot check it: ") + std::strerror(errno);
  }
  FileInputStream stream(copy);
  const std::string fault = PlyLayoutFault(stream);
  return fault.empty() ? fault : DamagedFileReason(fault);
}

int64_t MemoryLimitMb(const SceneCheckOptions& options) {
  if (options.memory_limit_mb > 0) return options.memory_limit_mb;
  const int64_t pages = sysconf(_SC_PHYS_PAGES);
  const int64_t page_size = sysconf(_SC_PAGE_SIZE);
  // Pages are halved before multiplying: 4194304 pages of 4096 bytes give 2097152 × 4096 / 1048576
  // = 8192 MB. A sysconf failure gives 0, which the check program takes as no limit.
  return pages > 0 && page_size > 0 ? pages / 2 * page_size / kMegabyte : 0;
}

int64_t TimeLimitMs(int descriptor, const SceneCheckOptions& options) {
  struct stat status;
  const int64_t megabytes =
      fstat(descriptor, &status) == 0 ? status.st_size / kMegabyte : 0;
  return options.time_limit_ms + megabytes * options.time_limit_ms_per_mb;
}

// How the trial read ended, when it did not end well; empty when it did.
std::string EndDamage(const ExitStatus& status) {
  if (status.exited && status.code == 0) return std::string();
  if (status.exited && status.code == kHandoverNotWrittenExitCode) {
    return "cannot read it apart from the window: the reading program could "
           "not hand over what it read";
  }
  if (!status.exited) {
    return DamagedFileReason("OpenSceneGraph's reader ended by signal " +
                             std::to_string(status.signal) + " (" +
                             strsignal(status.signal) + ") on it");
  }
  return DamagedFileReason("OpenSceneGraph's reader failed on it (exit code " +
                           std::to_string(status.code) + ")");
}

// The read of the program that reads the file apart, or why it gave none.
SceneFileRead ReadApart(int descriptor, const std::string& file,
                        const std::string& option_string,
                        const SceneCheckOptions& options) {
  SceneFileRead read;
  const int handover = MakeSceneHandoverFile();
  if (handover < 0) {
    read.reason = std::string("cannot read it apart from the window: ") +
                  std::strerror(errno);
    return read;
  }
  const std::string program =
      options.program.empty() ? SceneCheckProgramBesideThis() : options.program;
  SpawnOptions spawn;
  // The argument order below is the one the check program parses: descriptor, file, option string,
  // memory in MB, handover.
  spawn.inherited_descriptors = {descriptor, handover};
  std::string error;
  const std::unique_ptr<ChildProcess> reader = ChildProcess::Spawn(
      program,
      {program, std::to_string(descriptor), file, option_string,
       std::to_string(MemoryLimitMb(options)), std::to_string(handover)},
      spawn, &error);
  if (reader == nullptr) {
    close(handover);
    read.reason = "cannot read it apart from the window: " + error;
    return read;
  }
  const int64_t limit_ms = TimeLimitMs(descriptor, options);
  if (!reader->Wait(limit_ms)) {
    // A child past its limit is killed and waited for again before the reason is set.
    reader->Kill();
    reader->Wait(-1);
    read.reason =
        DamagedFileReason("OpenSceneGraph's reader did not finish it within " +
                          std::to_string(limit_ms / 1000) + " s");
  } else {
    read.reason = EndDamage(reader->exit_status());
  }
  // The handover's result replaces the whole read, reason included.
  if (read.reason.empty()) read = ReadSceneHandover(handover);
  close(handover);
  return read;
}

}  // namespace

std::string SceneCheckProgramBesideThis() {
  std::vector<char> path(PATH_MAX + 1);
  // readlink does not end the path with a NUL, so only `length` bytes are used. When it fails, the
  // bare program name is returned.
  const ssize_t length = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (length <= 0) return kSceneCheckProgramName;
  std::string program(path.data(), static_cast<size_t>(length));
  // The program's directory, up to its last '/', is kept: "/usr/bin/app" gives
  // "/usr/bin/lumeth-scene-check". A path with no '/' gives the bare name.
  return program.substr(0, program.rfind('/') + 1) + kSceneCheckProgramName;
}

std::string DamagedFileReason(const std::string& why) {
  return "the file is damaged: " + why;
}

SceneFileRead ReadSceneApart(int descriptor, const std::string& file,
                             const std::string& option_string,
                             const SceneCheckOptions& options) {
  SceneFileRead read;
  // Only files whose lowercase extension is "ply" get the layout check. A failed rewind sets the
  // reason and skips it.
  if (osgDB::getLowerCaseFileExtension(file) == "ply" &&
      Rewind(descriptor, &read.reason)) {
    read.reason = PlyDamage(descriptor);
  }
  // Rewound again because the layout check moved the shared offset.
  if (read.reason.empty() && Rewind(descriptor, &read.reason)) {
    read = ReadApart(descriptor, file, option_string, options);
  }
  // What a reader read as it stands, the view would draw.
  const std::string fault =
      read.scene == nullptr ? std::string() : SceneGeometryFault(*read.scene);
  // A geometry fault discards the scene even after a clean trial read.
  if (!fault.empty()) {
    read.scene = nullptr;
    read.reason = DamagedFileReason(fault);
  }
  // This is a starts-with test on the damaged-file prefix. Reasons from spawn or handover failures
  // lack it, so those files are not refused.
  if (read.reason.rfind(DamagedFileReason(""), 0) == 0) {
    read.refused.push_back({file, read.reason});
  }
  return read;
}

}  // namespace zephal
