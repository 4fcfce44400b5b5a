/*
 * Runs the probe program in a shell whose TMPDIR is an empty folder inside the fixture's folder,
 * with standard error sent to a file. It then checks that every probe message reached that file
 * and that the temporary folder is still empty.
 */
#include "util/stderr_logging.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class StderrLoggingTest : public TempFolderTest {};

TEST_F(StderrLoggingTest, MessagesGoToStandardErrorAndNoFileIsLeft) {
  // The logging library would put its files into the temporary folder.
  const boost::filesystem::path temporary = folder_ / "tmp";
  boost::filesystem::create_directories(temporary);
  const std::string command = "TMPDIR='" + temporary.string() + "' '" +
                              ZEPHAL_LOGGING_PROBE + "' 2>'" +
                              Path("stderr.txt") + "'";
  // Zero only when the shell ran and the probe exited normally. Starting the logging twice in the
  // probe must not abort it.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string output = Contents(Path("stderr.txt"));
  for (const char* message :
       {"probe information", "probe warning", "probe error"}) {
    EXPECT_NE(output.find(message), std::string::npos) << output;
  }
  EXPECT_TRUE(boost::filesystem::is_empty(temporary));
}

}  // namespace
}  // namespace zephal
