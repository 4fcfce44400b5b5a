// Config.txt: what the reader gives comes back the same from a write and a
// second read.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "gui/core/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = QString::fromStdString(
      zephal::fuzz::WriteScratchFile("Config.txt", data, size));
  zephal::AppConfig config;
  // Unlike the other readers, this one must accept any input, so a refusal aborts.
  if (!zephal::ReadConfigFile(path, &config)) std::abort();

  const QString written =
      QString::fromStdString(zephal::fuzz::ScratchPath("written-Config.txt"));
  // The second read uses its own scratch file, so the fuzzed input is never overwritten.
  if (!zephal::WriteConfigFile(written, config)) std::abort();
  zephal::AppConfig again;
  if (!zephal::ReadConfigFile(written, &again)) std::abort();
  // Only the root folder and the recent-project list are compared after the round trip.
  if (again.default_root_dir != config.default_root_dir ||
      again.recent_projects != config.recent_projects) {
    std::abort();
  }
  return 0;
}
