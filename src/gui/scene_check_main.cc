// The read apart of the 3D views' gate (gui/scene_check.h): reads the scene
// file open at a descriptor it inherits as the window would, so that a
// reader that reads or writes past what it allocated ends this process
// rather than the window's, and hands what it read over to the window
// through the inherited descriptor HANDOVER (gui/scene_handover.h). Exit
// code 0 when the reader returned, whether with a scene or with its error,
// and the read was handed over, kHandoverNotWrittenExitCode when it could
// not be; a crash or a hang is the window's sign that the file is damaged.
//
// Usage: lumeth-scene-check DESCRIPTOR FILE OSGDB_OPTION_STRING MEMORY_MB
//            HANDOVER
// (MEMORY_MB 0: no limit of its own).

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <osg/Notify>
#include <osgDB/Options>
#include <string>

#include "gui/scene_file.h"
#include "gui/scene_handover.h"

// The sanitizers reserve more address space than any limit would allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEPHAL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEPHAL_SANITIZED 1
#endif
#endif

namespace {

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

// A reader that allocates without end fails here instead of taking the
// machine's memory.
void LimitMemory(long long megabytes) {
#ifndef ZEPHAL_SANITIZED
  if (megabytes <= 0) return;
  const rlim_t bytes = static_cast<rlim_t>(megabytes) << 20;
  const struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_DATA, &limit);
#else
  (void)megabytes;
#endif
}

// A reader lost in a damaged file may warn without end; the window's own
// read of a sound file gives its warnings again.
class SilentNotifyHandler : public osg::NotifyHandler {
 public:
  void notify(osg::NotifySeverity, const char*) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const long long descriptor = argc == 6 ? Number(argv[1]) : -1;
  const long long megabytes = argc == 6 ? Number(argv[4]) : -1;
  const long long handover = argc == 6 ? Number(argv[5]) : -1;
  if (descriptor < 0 || descriptor > INT_MAX || megabytes < 0 || handover < 0 ||
      handover > INT_MAX) {
    std::cerr << "Usage: " << argv[0]
              << " DESCRIPTOR FILE OSGDB_OPTION_STRING MEMORY_MB HANDOVER\n";
    return 2;
  }
  LimitMemory(megabytes);
  osg::setNotifyHandler(new SilentNotifyHandler);
  const osg::ref_ptr<osgDB::Options> options = new osgDB::Options(argv[3]);
  // The file is read from its start, whoever read from the descriptor.
  lseek(static_cast<int>(descriptor), 0, SEEK_SET);
  const zephal::SceneFileRead read = zephal::ReadOpenedSceneFile(
      static_cast<int>(descriptor), argv[2], options.get());
  const bool handed_over =
      zephal::WriteSceneHandover(static_cast<int>(handover), read);
  // The plugins' own teardown is no part of the read.
  std::fflush(nullptr);
  _exit(handed_over ? 0 : zephal::kHandoverNotWrittenExitCode);
}
