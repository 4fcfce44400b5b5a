// Stands in for the reading program
// (gui/scene_read/reader/lumeth_scene_check_main.cc) in the tests of the
// window's reading processes: it serves reads as the program does, limits
// included, but a file whose name begins with one of these words first acts as
// a reader gone astray in it would, or as a slow one:
//   burn<N>-   spends N ms of its processor time without reading, writing
//              or taking memory, then reads the file;
//   spin-      spins without end;
//   reread-    reads the file's first byte again and again, without end;
//   grow-      takes memory without end, a megabyte a millisecond, using
//              it;
//   growreading-  takes 96 megabytes, a megabyte a millisecond, reading a
//              byte of the file with each, then reads the file;
//   grownoting-   takes 96 megabytes likewise, but with each reads on in
//              what the system tells of the process (/proc/self/pagemap)
//              and writes on in two files beside the scene (<name>.notes
//              open for writing, <name>.scratch for reading and writing),
//              as a reader's own notes would, all three held open
//              throughout, then reads the file;
//   reserve<N>-  asks for N megabytes without using them (in any build,
//              the sanitizers' too), then reads the file;
//   reserve-   asks for four times the machine's memory, without using
//              it, in pieces of half of it, each of which the kernel
//              grants (it refuses only one piece past the memory it has);
//   crash-if-warm-  ends by SIGSEGV when this process has read before,
//              else reads the file;
//   wait<N>-   waits N ms by the clock, then reads the file;
//   no-descriptor-  leaves the read no descriptor to open, as a process
//              out of them;
//   claim-     first tells the window that the file claims inside what may
//              take 4096 megabytes, then acts by the rest of its name.
// Before it acts it writes its process number to the file's name with
// ".pid" added. A file of the extension ".heldosgb" is read as an OSGB
// file, and once the process lets go of its scene, it waits (a minute at
// most) for a file of its name with ".go" added, then writes one with
// ".released" added: a test sees when the scene is let go of, and may hold
// that until it chooses.
//
// Usage: zephal_fake_scene_reader SOCKET WINDOW_PID

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <osg/Observer>
#include <osgDB/FileNameUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <string>
#include <utility>
#include <vector>

#include "gui/scene_read/reader/service.h"

extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:quarantine_size_mb=64:symbolize=0";
}
extern "C" const char* __tsan_default_options() { return "abort_on_error=1"; }

namespace {

int64_t ProcessorTimeMs() {
  timespec time;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

bool Begins(const std::string& name, const char* word) {
  return name.compare(0, std::strlen(word), word) == 0;
}

int reads = 0;
// The file of the read going on.
std::string reading;

// Once the scene it watches is let go of, waits for the test's word, then
// leaves its mark.
class ReleaseSeen : public osg::Observer {
 public:
  explicit ReleaseSeen(std::string file) : file_(std::move(file)) {}
  void objectDeleted(void*) override {
    const std::string go = file_ + ".go";
    for (int look = 0; look < 6000 && access(go.c_str(), F_OK) != 0; ++look) {
      usleep(10000);
    }
    if (FILE* released = std::fopen((file_ + ".released").c_str(), "we")) {
      std::fclose(released);
    }
  }

 private:
  const std::string file_;
};

// Reads ".heldosgb" files as OSGB files, and watches the release of their
// scenes.
class HeldReleaseReader : public osgDB::ReaderWriter {
 public:
  HeldReleaseReader() {
    supportsExtension("heldosgb", "an OSGB scene whose release is watched");
  }
  ReadResult readNode(std::istream& stream,
                      const osgDB::Options* options) const override {
    ReadResult result = osgDB::Registry::instance()
                            ->getReaderWriterForExtension("osgb")
                            ->readNode(stream, options);
    if (result.getNode() != nullptr) {
      watches_.push_back(std::make_unique<ReleaseSeen>(reading));
      result.getNode()->addObserver(watches_.back().get());
    }
    return result;
  }

 private:
  mutable std::vector<std::unique_ptr<ReleaseSeen>> watches_;
};

// The process's end of its socket to the window.
int window_socket = -1;

void Act(const zephal::SceneReadRequest& request) {
  std::string name = osgDB::getSimpleFileName(request.file);
  const bool warm = reads++ > 0;
  reading = request.file;
  if (FILE* pid = std::fopen((request.file + ".pid").c_str(), "we")) {
    std::fprintf(pid, "%d\n", static_cast<int>(getpid()));
    std::fclose(pid);
  }
  if (Begins(name, "claim-")) {
    zephal::SceneReaderNote claim;
    claim.kind = zephal::SceneReaderNote::kNamedFile;
    claim.memory = int64_t{4096} << 20;
    zephal::SendSceneReaderNote(window_socket, claim);
    name.erase(0, std::strlen("claim-"));
  }
  if (Begins(name, "burn")) {
    const int64_t until = ProcessorTimeMs() + std::atoll(name.c_str() + 4);
    volatile uint64_t spins = 0;
    while (ProcessorTimeMs() < until) ++spins;
  } else if (Begins(name, "spin-")) {
    volatile uint64_t spins = 0;
    for (;;) ++spins;
  } else if (Begins(name, "reread-")) {
    std::vector<char> bytes(1 << 16);
    for (;;) {
      if (pread(request.file_descriptor, bytes.data(), bytes.size(), 0) <= 0) {
        std::abort();
      }
    }
  } else if (Begins(name, "grow-")) {
    std::vector<char*> taken;
    for (;;) {
      taken.push_back(new char[1 << 20]);
      std::memset(taken.back(), 1, 1 << 20);
      usleep(1000);
    }
  } else if (Begins(name, "growreading-") || Begins(name, "grownoting-")) {
    const bool reading = Begins(name, "growreading-");
    // Held open across the window's looks, which see what a file open at
    // one moved on by.
    int notes[3] = {-1, -1, -1};
    if (!reading) {
      notes[0] = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
      notes[1] = open((request.file + ".notes").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      notes[2] = open((request.file + ".scratch").c_str(),
                      O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      for (const int note : notes) {
        if (note < 0) std::abort();
      }
    }
    std::vector<char> note(8 << 10);
    std::vector<char*> taken;
    for (int step = 0; step < 96; ++step) {
      taken.push_back(new char[1 << 20]);
      std::memset(taken.back(), 1, 1 << 20);
      char byte = 0;
      if (reading) {
        if (read(request.file_descriptor, &byte, 1) != 1) std::abort();
      } else if (read(notes[0], note.data(), note.size()) <= 0 ||
                 write(notes[1], note.data(), note.size()) <= 0 ||
                 write(notes[2], note.data(), note.size()) <= 0) {
        std::abort();
      }
      usleep(1000);
    }
    for (char* piece : taken) delete[] piece;
    for (const int note : notes) {
      if (note >= 0) close(note);
    }
  } else if (Begins(name, "reserve") && std::isdigit(name[7])) {
    const int64_t bytes = std::atoll(name.c_str() + 7) << 20;
    // Mapped as the allocator maps a block this large, but past the
    // sanitizers' allocators: ThreadSanitizer's writes the shadow of every
    // block it hands out, which would make memory asked for memory used.
    // Refused as an allocation is: by the new handler.
    void* reserved =
        mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
      const std::new_handler refused = std::get_new_handler();
      if (refused == nullptr) throw std::bad_alloc();
      refused();
    } else {
      munmap(reserved, static_cast<size_t>(bytes));
    }
  } else if (Begins(name, "reserve-")) {
    const int64_t piece = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) *
                          sysconf(_SC_PAGESIZE) / 2;
    std::vector<char*> reserved;
    for (int i = 0; i < 8; ++i) reserved.push_back(new char[piece]);
    for (char* taken : reserved) delete[] taken;
  } else if (Begins(name, "crash-if-warm-") && warm) {
    std::raise(SIGSEGV);
  } else if (Begins(name, "no-descriptor-")) {
    const int lowest_free = fcntl(request.file_descriptor, F_DUPFD, 0);
    close(lowest_free);
    rlimit descriptors;
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &descriptors);
  } else if (Begins(name, "wait")) {
    usleep(static_cast<useconds_t>(std::atoll(name.c_str() + 4)) * 1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) window_socket = std::atoi(argv[1]);
  osgDB::Registry::instance()->addReaderWriter(new HeldReleaseReader);
  _exit(zephal::RunSceneReader(argc, argv, Act));
}
