#ifndef ZEPHAL_GUI_NIMBREL_SETUP_TEST_FIXTURE_H_
#define ZEPHAL_GUI_NIMBREL_SETUP_TEST_FIXTURE_H_

// The surroundings of a main window under test: its configuration, program
// and home folders inside the test's own folder ("config", "bin", "home"),
// and dialogs answered by the test.

#include <boost/filesystem.hpp>

#include "gui/nimbrel.h"

namespace zephal {

inline NimbrelSetup TestNimbrelSetup(const boost::filesystem::path& folder,
                                     UserDialogs* dialogs,
                                     bool diagnostic_mode = false) {
  NimbrelSetup setup;
  setup.diagnostic_mode = diagnostic_mode;
  setup.config_folder = QString::fromStdString((folder / "config").string());
  setup.program_folder = QString::fromStdString((folder / "bin").string());
  setup.home_folder = QString::fromStdString((folder / "home").string());
  setup.dialogs = dialogs;
  return setup;
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_NIMBREL_SETUP_TEST_FIXTURE_H_
