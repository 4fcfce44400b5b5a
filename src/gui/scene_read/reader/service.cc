#include "gui/scene_read/reader/service.h"

#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <osg/Notify>
#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/Registry>
#include <string>
#include <thread>
#include <utility>

#include "base/ply_layout.h"
#include "gui/scene_read/reader/handover_write.h"
#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/read_budget_hooks.h"
#include "gui/scene_read/reader/read_opened_file.h"
#include "gui/scene_read/reader/reader_notes.h"
#include "gui/scene_read/shared/read_budget.h"
#include "gui/scene_read/shared/reader_protocol.h"
#include "gui/scene_read/shared/sanitized_build.h"
#include "gui/scene_read/shared/scene_counts.h"
#include "gui/scene_read/shared/scene_release.h"
#include "util/file_opening.h"

namespace zephal {
namespace {

// The process's own figure (`field` of /proc/self/status) now, in bytes;
// -1 when unknown.
int64_t StatusNow(const char* field) {
  return KilobyteFigure("/proc/self/status", field);
}

void SetDataLimit(rlim_t bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
  // Only the soft limit, which the process may raise again at its next
  // file; never past the hard one.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max
                       ? bytes
                       : limit.rlim_max;
  setrlimit(RLIMIT_DATA, &limit);
}

// The process's limit on its data during a read: the window sets it before
// it sends each read, to what the read may take at most of the reads' share
// of the machine (gui/scene_read/window/reader_process.h), and the limit is
// lifted as the read ends, so that what the process does between reads
// (its answer, what it gives back) never meets the last read's. The
// sanitizers reserve more address space than any limit would allow: there
// the window's watch alone stops a reader, and no limit is set.
class ReadDataLimit {
 public:
  ReadDataLimit() = default;
  ~ReadDataLimit() {
    if (!kSanitizedBuild) SetDataLimit(RLIM_INFINITY);
  }
  ReadDataLimit(const ReadDataLimit&) = delete;
  ReadDataLimit& operator=(const ReadDataLimit&) = delete;
};

// A copy of `descriptor` set at the file's start, whoever read from it;
// -1, with the reason in `reason`, when none can be made: a stream over no
// file would find the file damaged.
int CopyFromStart(int descriptor, const char* what, std::string* reason) {
  lseek(descriptor, 0, SEEK_SET);
  const int copy = dup(descriptor);
  if (copy < 0) *reason = what + std::string(": ") + std::strerror(errno);
  return copy;
}

// What reading the file the scene names at `path`, open at `descriptor`,
// may take beyond its bytes' share, and the processor time without
// progress: an OBJ model's reader takes for what the model holds.
void AllowForNamedFile(SceneReaderNotes* notes, int descriptor,
                       const std::string& path) {
  const std::string extension = osgDB::getLowerCaseFileExtension(path);
  const int64_t bytes = OpenFileBytes(descriptor);
  int64_t memory = NamedFileMemory(descriptor, path, bytes);
  int64_t quiet_ms = SceneFileQuietTimeMs(descriptor, extension, bytes);
  if (extension == "obj") {
    const ObjCounts counts = CountObjModel(descriptor);
    // Its reader would read past its arrays as it does for the file read.
    if (!counts.fault.empty()) inside::Damaged(path + ": " + counts.fault);
    memory += ObjModelMemory(counts);
    quiet_ms += ObjModelQuietTimeMs(counts);
  }
  notes->AllowMore(bytes, memory, quiet_ms);
}

// Checks what can be checked of the file open at `file` (of `extension`)
// before its reader reads it, and tells the window what its contents may
// take; the reason it is damaged, or empty.
std::string CheckBeforeTheReader(SceneReaderNotes* notes, int file,
                                 const std::string& extension) {
  std::string reason;
  if (extension == "ply") {
    const int copy = CopyFromStart(file, "cannot check it", &reason);
    if (copy < 0) return reason;
    FileInputStream stream(copy);
    const std::string fault = PlyLayoutFault(stream);
    if (!fault.empty()) return DamagedFileReason(fault);
    notes->Progress();
  } else if (extension == "obj") {
    const ObjCounts counts = CountObjModel(file);
    if (!counts.fault.empty()) return DamagedFileReason(counts.fault);
    notes->AllowMore(0, ObjModelMemory(counts), ObjModelQuietTimeMs(counts));
  }
  return reason;
}

// The read the window asked for, without the hand-over.
SceneFileRead ReadRequested(SceneReaderNotes* notes,
                            const SceneReadRequest& request) {
  SceneFileRead read;
  const int file = request.file_descriptor;
  read.reason = CheckBeforeTheReader(
      notes, file, osgDB::getLowerCaseFileExtension(request.file));
  if (!read.reason.empty()) return read;
  const int copy = CopyFromStart(file, "cannot read it", &read.reason);
  if (copy < 0) return read;
  // What the file holds inside raises the allowance as the reader meets it.
  const InsideCount inside([notes](int64_t memory, int64_t quiet_ms) {
    notes->AllowMore(0, memory, quiet_ms);
  });
  const int64_t held_at_start = StatusNow("RssAnon");
  const osg::ref_ptr<osgDB::Options> options =
      new osgDB::Options(request.option_string);
  read = ReadOpenedSceneFile(copy, request.file, options.get(),
                             [notes](int descriptor, const std::string& path) {
                               AllowForNamedFile(notes, descriptor, path);
                             });
  // Pictures its readers went on without are named as refused files are.
  for (RefusedFile& picture : TakePicturesLeftOut()) {
    if (picture.path.empty()) picture.path = request.file;
    read.refused.push_back(std::move(picture));
  }
  // The hand-over takes what the scene the reader made takes.
  const int64_t held = StatusNow("RssAnon");
  if (held >= 0 && held_at_start >= 0) {
    notes->AllowMore(0, HandOverMemory(held - held_at_start), 0);
  }
  notes->Progress();
  return read;
}

// Reads one request and hands the read over; the answer's code. The scene
// read is left in `scene`, for the process to release once it has
// answered: its release is no part of the read.
int64_t ReadAndHandOver(SceneReaderNotes* notes,
                        const SceneReadRequest& request,
                        const BeforeSceneRead& before_read,
                        osg::ref_ptr<osg::Node>* scene) {
  bool written = false;
  {
    const ReadDataLimit limit;
    if (before_read) before_read(request);
    SceneFileRead read = ReadRequested(notes, request);
    written = WriteSceneHandover(request.handover_descriptor, read);
    scene->swap(read.scene);
  }
  close(request.file_descriptor);
  close(request.handover_descriptor);
  return written ? 0 : kHandoverNotWrittenExitCode;
}

// The whole number `text` gives, or -1.
long long Number(const char* text) {
  try {
    size_t end = 0;
    const long long number = std::stoll(text, &end);
    return text[end] == '\0' ? number : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// A reader lost in a damaged file may warn without end; the window names
// what went wrong.
class SilentNotifyHandler : public osg::NotifyHandler {
 public:
  void notify(osg::NotifySeverity, const char*) override {}
};

// Ends the process once the window has closed its end, whatever the read.
void EndWithTheWindow(int socket) {
  std::thread([socket] {
    pollfd end = {socket, POLLRDHUP, 0};
    while (poll(&end, 1, -1) < 0 || (end.revents & ~POLLIN) == 0) {
    }
    _exit(0);
  }).detach();
}

}  // namespace

int ServeSceneReads(int socket, const BeforeSceneRead& before_read) {
  if (!kSanitizedBuild) {
    std::set_new_handler([] { _exit(kSceneReaderOverMemoryExitCode); });
  }
  EndWithTheWindow(socket);
  SceneReaderNotes notes(socket);
  for (;;) {
    SceneReadRequest request;
    switch (ReceiveSceneReadRequest(socket, &request)) {
      case SceneMessageOutcome::kEnded:
        return 0;
      case SceneMessageOutcome::kFault:
        return 2;
      case SceneMessageOutcome::kReceived:
        break;
    }
    // The read starts here: whatever the process did before is no part
    // of it.
    notes.Progress();
    osg::ref_ptr<osg::Node> scene;
    const int64_t code = ReadAndHandOver(&notes, request, before_read, &scene);
    const bool answered = notes.Answer(code);
    // The window has the read: the scene goes, and what it took goes back
    // to the system, before the next request is taken.
    ReleaseScene(&scene);
    malloc_trim(0);
    if (!answered) return 0;
  }
}

int RunSceneReader(int argc, char** argv, const BeforeSceneRead& before_read) {
  const long long socket = argc == 3 ? Number(argv[1]) : -1;
  const long long window = argc == 3 ? Number(argv[2]) : -1;
  if (socket < 0 || socket > INT_MAX || window <= 0) {
    std::cerr << "Usage: " << argv[0] << " SOCKET WINDOW_PID\n";
    return 2;
  }
  // A window gone before the request took hold has no use for this one.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != window) return 0;
  osg::setNotifyHandler(new SilentNotifyHandler);
  // The readers of the files the views show, loaded before the first read.
  for (const char* extension : {"osgb", "ply", "obj", "stl"}) {
    osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  }
  CountWhatScenesHoldInside();
  return ServeSceneReads(static_cast<int>(socket), before_read);
}

}  // namespace zephal
