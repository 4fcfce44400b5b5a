#include "util/fifo_test_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using PlantedFifoTest = TempFolderTest;

// Opens the FIFO at `path` for reading, waiting as a program would, and
// reads it; true when the read ended without data. (A guard that kept a
// writing end would keep the read waiting; the poll's limit turns that
// into a failure.)
bool ReadsAnEnd(const std::string& path) {
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return false;
  pollfd readable = {reader, POLLIN, 0};
  char byte = 0;
  const bool ended =
      poll(&readable, 1, 30 * 1000) == 1 && read(reader, &byte, 1) == 0;
  close(reader);
  return ended;
}

TEST_F(PlantedFifoTest, TheGuardEndsTheWaitOfEveryReaderAndTakesAWritersBytes) {
  PlantedFifo fifo(Path("fifo"), /*guard_seconds=*/1);
  ASSERT_TRUE(fifo.made());
  // The first open waits until the guard opens the other end; a program
  // may open the FIFO again after it.
  EXPECT_TRUE(ReadsAnEnd(Path("fifo")));
  EXPECT_TRUE(fifo.guard_opened());
  EXPECT_TRUE(ReadsAnEnd(Path("fifo")));
  // The guard keeps a reading end: a writer's open neither waits nor
  // fails, and a few bytes go in.
  const int writer =
      open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  EXPECT_EQ(write(writer, "bytes", 5), 5);
  close(writer);
}

}  // namespace
}  // namespace zephal
