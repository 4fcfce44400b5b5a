#include "util/fifo_test_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using PlantedFifoTest = TempFolderTest;

TEST_F(PlantedFifoTest, TheGuardEndsTheWaitOfAReaderAndTakesAWritersBytes) {
  PlantedFifo fifo(Path("fifo"), /*guard_seconds=*/1);
  ASSERT_TRUE(fifo.made());
  // The open waits until the guard opens the other end.
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  EXPECT_TRUE(fifo.guard_opened());
  // A read after it ends at once: no writer is left. (A guard that kept a
  // writing end would keep it waiting for data; the poll's limit turns
  // that into a failure.)
  pollfd readable = {reader, POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 30 * 1000), 1);
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);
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
