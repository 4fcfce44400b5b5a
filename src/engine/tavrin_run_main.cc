// tavrin-run: runs the engine at a terminal. It creates the status queues,
// starts Tavrin with its 35 tokens, shows every status record as it
// arrives, turns Ctrl+C into the stop request (a second Ctrl+C ends the
// engine at once) and returns the engine's exit code.
//
//   tavrin-run [--engine PATH] [--set INDEX=VALUE]... INPUT_FILE [PARAMETERS]
//
// Without PARAMETERS the application's defaults are sent; the run number
// (argv[34]) is then taken from an input file named 工程<number>.xml.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "engine/engine_tokens.h"
#include "engine/run_command_options.h"

namespace {

std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  // Only async-signal-safe calls here.
  const int count = interrupts.fetch_add(1) + 1;
  static const char kFirst[] =
      "\ntavrin-run: asking the engine to stop (Ctrl+C again ends it at "
      "once)\n";
  static const char kSecond[] = "\ntavrin-run: ending the engine\n";
  if (count == 1) {
    (void)!write(STDERR_FILENO, kFirst, sizeof(kFirst) - 1);
  } else if (count == 2) {
    (void)!write(STDERR_FILENO, kSecond, sizeof(kSecond) - 1);
  }
}

void PrintUsage() {
  std::cerr
      << "Usage: tavrin-run [--engine PATH] [--set INDEX=VALUE]... "
         "INPUT_FILE [PARAMETERS]\n\n"
         "Runs the engine Tavrin on an engine input file and shows its "
         "progress.\nPARAMETERS are argv[2] to argv[34] of the engine, all "
         "33 of them, or none for the\napplication's defaults:\n";
  const std::vector<std::string>& defaults = zephal::DefaultEngineParameters();
  for (int index = zephal::kEngineFirstParameter;
       index <= zephal::kEngineLastParameter; ++index) {
    std::cerr << "  " << (index < 10 ? " " : "") << index << "  "
              << zephal::EngineParameterName(index) << " = "
              << defaults[index - zephal::kEngineFirstParameter] << "\n";
  }
  std::cerr << "--set INDEX=VALUE replaces one of them, for example "
               "--set 2=4 to map the features and matches of an earlier "
               "run.\n--engine PATH runs another engine program (default: "
               "Tavrin beside tavrin-run).\nCtrl+C asks the engine to stop; "
               "a second Ctrl+C ends it at once.\n\n"
               "The run command (scripts/run.sh FOLDER) sets them by name:\n"
            << zephal::RunCommandOptionsHelp();
}

// The folder of this program, with its final '/'.
std::string OwnFolder() {
  std::vector<char> path(PATH_MAX + 1, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), PATH_MAX);
  if (length <= 0) {
    return "./";
  }
  const std::string own(path.data(), static_cast<size_t>(length));
  return own.substr(0, own.find_last_of('/') + 1);
}

// The number of an input file named 工程<number>.xml, else empty.
std::string RunNumberOfInputFile(const std::string& input_file) {
  const std::string name =
      input_file.substr(input_file.find_last_of("/\\") + 1);
  const std::string prefix = "工程";
  const std::string suffix = ".xml";
  if (name.size() <= prefix.size() + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "";
  }
  const std::string number =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (const char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return "";
    }
  }
  return number;
}

bool ParseOverride(const std::string& text,
                   std::vector<std::string>* parameters) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    return false;
  }
  const std::string index_text = text.substr(0, equals);
  for (const char c : index_text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  if (index_text.size() > 2) {
    return false;
  }
  const int index = std::stoi(index_text);
  if (index < zephal::kEngineFirstParameter ||
      index > zephal::kEngineLastParameter) {
    return false;
  }
  (*parameters)[index - zephal::kEngineFirstParameter] =
      text.substr(equals + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string engine = OwnFolder() + "Tavrin";
  std::vector<std::string> overrides;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--engine" && i + 1 < argc) {
      engine = argv[++i];
    } else if (argument == "--set" && i + 1 < argc) {
      overrides.push_back(argv[++i]);
    } else if (argument == "--help" || argument == "-h") {
      PrintUsage();
      return 0;
    } else {
      positional.push_back(argument);
    }
  }
  const size_t kParameterCount =
      zephal::kEngineLastParameter - zephal::kEngineFirstParameter + 1;
  if (positional.size() != 1 && positional.size() != 1 + kParameterCount) {
    PrintUsage();
    return 1;
  }
  const std::string& input_file = positional[0];
  std::vector<std::string> parameters;
  if (positional.size() == 1) {
    parameters = zephal::DefaultEngineParameters();
    const std::string run_number = RunNumberOfInputFile(input_file);
    if (!run_number.empty()) {
      parameters.back() = run_number;
    }
  } else {
    parameters.assign(positional.begin() + 1, positional.end());
  }
  for (const std::string& text : overrides) {
    if (!ParseOverride(text, &parameters)) {
      std::cerr << "tavrin-run: --set takes INDEX=VALUE with INDEX 2 to 34, "
                   "not \""
                << text << "\"\n";
      return 1;
    }
  }

  zephal::EngineRunOptions options;
  options.program = engine;
  options.arguments = zephal::EngineTokens(input_file, parameters);
  // Ctrl+C at the terminal reaches only tavrin-run, which forwards it.
  options.spawn.own_process_group = true;

  std::string error;
  // One run at a time uses the machine's queue names.
  const std::unique_ptr<zephal::StatusQueuesLock> lock =
      zephal::StatusQueuesLock::Acquire(
          options.queue_names,
          [](const std::string& holder) {
            std::cerr << "tavrin-run: another run is using the status queues"
                      << (holder.empty() ? "" : " (" + holder + ")")
                      << "; waiting for it to end" << std::endl;
          },
          &error);
  if (lock == nullptr) {
    std::cerr << "tavrin-run: " << error << "\n";
    return 3;
  }
  // The engine keeps the queues taken while it runs, also when this program
  // is killed before it: another run must not take its queues for left
  // over, nor remove them.
  options.spawn.inherited_descriptors.push_back(lock->descriptor());
  std::unique_ptr<zephal::EngineRun> run =
      zephal::EngineRun::Prepare(options, &error);
  if (run == nullptr) {
    std::cerr << "tavrin-run: " << error << "\n";
    return 3;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (!run->Start(&error)) {
    std::cerr << "tavrin-run: " << error << "\n";
    return 3;
  }

  int percent = 0;
  const zephal::ExitStatus status = run->Follow(
      [&](const zephal::StatusMessage& record) {
        const zephal::StatusView view = zephal::DescribeStatus(record);
        if (view.percent >= 0) {
          percent = view.percent;
        }
        std::cout << zephal::ProgressLine(percent, view.text) << std::endl;
      },
      &interrupts);
  if (status.exited) {
    std::cout << "Engine exit code " << status.code << std::endl;
  } else {
    std::cout << "Engine ended by signal " << status.signal << std::endl;
  }
  return status.ShellCode();
}
