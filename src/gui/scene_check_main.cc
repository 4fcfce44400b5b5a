// The trial read of the 3D views' gate (gui/scene_check.h): reads the scene
// file open at a descriptor it inherits as the window would, and drops the
// scene again, so that a reader that writes past what it allocated ends
// this process rather than the window's. Exit code 0 when the reader
// returned, whether with a scene or with its error; a crash or a hang is
// the window's sign that the file is damaged.
//
// Usage: lumeth-scene-check DESCRIPTOR FILE OSGDB_OPTION_STRING MEMORY_MB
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
  const long long descriptor = argc == 5 ? Number(argv[1]) : -1;
  const long long megabytes = argc == 5 ? Number(argv[4]) : -1;
  if (descriptor < 0 || descriptor > INT_MAX || megabytes < 0) {
    std::cerr << "Usage: " << argv[0]
              << " DESCRIPTOR FILE OSGDB_OPTION_STRING MEMORY_MB\n";
    return 2;
  }
  LimitMemory(megabytes);
  osg::setNotifyHandler(new SilentNotifyHandler);
  const osg::ref_ptr<osgDB::Options> options = new osgDB::Options(argv[3]);
  {
    zephal::SceneFileRead read = zephal::ReadOpenedSceneFile(
        static_cast<int>(descriptor), argv[2], options.get());
    read.scene = nullptr;
  }
  // The plugins' own teardown is no part of the read.
  std::fflush(nullptr);
  _exit(0);
}
