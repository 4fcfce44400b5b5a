// A stand-in for the engine and the dense program in the tests of the job
// runner. Installed under the program's name (Tavrin, Dovrel) in a test
// program folder, it follows the scenario in the file of the same name with
// ".scenario" added, one step a line:
//
//   queues STATUS STOP   use these queue names (else the fixed ones)
//   record CODE V...     send one status record; count = number of values;
//                        on a full queue it waits for room (a minute at
//                        most), so that what a test sees never depends on
//                        how soon the window takes records off
//   print TEXT           write a line to standard output
//   eprint TEXT          write a line to standard error
//   wait_ms N            pause N milliseconds
//   wait_stop honour     wait for the stop request, then exit with code 1
//   wait_stop ignore     wait for the stop request, then go on running
//                        until killed
//   wait_stop continue   wait for the stop request, then go on with the
//                        next step (what a stopped engine writes last)
//   crash                end by abort()
//   exit N               end with exit code N
//   mark NAME            write "<program>.NAME" (to tell a test how far it
//                        came)
//
// The queues are opened before the first step, as the real programs do at
// start-up; a scenario that starts with "crash" ends before that. It leaves
// its argument vector (one per line) in "<program>.args", and writes
// "<program>.stopped" or "<program>.ignored" when a stop request came.
// Without a scenario, or at the end of one, it exits with code 0.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/status_protocol.h"

namespace {

using zephal::StatusQueues;

// The waits end at the latest after a minute, so no stand-in outlives a
// broken test for long.
constexpr int kLongestWaitMs = 60000;
constexpr int kPollMs = 20;

std::string OwnPath() {
  std::vector<char> buffer(4096);
  const ssize_t length =
      readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), length) : std::string();
}

void Touch(const std::string& path) { std::ofstream(path) << "\n"; }

// Sends `message`, waiting for room while the queue is full; a record
// that finds no room in time is dropped, as the engine drops one.
void SendWhenThereIsRoom(StatusQueues* queues,
                         const zephal::StatusMessage& message) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kLongestWaitMs);
  while (queues->TrySendStatus(message) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits for the stop request; false when none came in time.
bool WaitForStop(StatusQueues* queues) {
  for (int waited = 0; waited < kLongestWaitMs; waited += kPollMs) {
    int32_t value = 0;
    if (queues->WaitReceiveStop(&value, kPollMs) == 1 &&
        value == zephal::kStopRequest) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string own_path = OwnPath();
  {
    std::ofstream args(own_path + ".args");
    for (int i = 0; i < argc; ++i) args << argv[i] << "\n";
  }
  std::vector<std::string> steps;
  {
    std::ifstream scenario(own_path + ".scenario");
    std::string line;
    while (std::getline(scenario, line)) {
      if (!line.empty()) steps.push_back(line);
    }
  }
  zephal::StatusQueueNames names;
  size_t next = 0;
  if (next < steps.size() && steps[next].rfind("queues ", 0) == 0) {
    std::istringstream(steps[next].substr(7)) >> names.status >> names.stop;
    ++next;
  }
  if (next < steps.size() && steps[next] == "crash") std::abort();
  std::string error;
  std::unique_ptr<StatusQueues> queues = StatusQueues::Open(names, &error);
  if (queues == nullptr) {
    std::cerr << error << "\n";
    return 3;
  }
  for (; next < steps.size(); ++next) {
    std::istringstream step(steps[next]);
    std::string verb;
    step >> verb;
    if (verb == "record") {
      zephal::StatusMessage message;
      step >> message.code;
      int32_t value = 0;
      while (message.count < zephal::kStatusMaxValues && step >> value) {
        message.values[message.count++] = value;
      }
      SendWhenThereIsRoom(queues.get(), message);
    } else if (verb == "print" || verb == "eprint") {
      // The rest of the line after one blank, written at once.
      const std::string text = steps[next].size() > verb.size() + 1
                                   ? steps[next].substr(verb.size() + 1)
                                   : std::string();
      (verb == "print" ? std::cout : std::cerr) << text << std::endl;
    } else if (verb == "wait_ms") {
      int ms = 0;
      step >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (verb == "wait_stop") {
      std::string how;
      step >> how;
      if (!WaitForStop(queues.get())) return 4;
      if (how == "honour" || how == "continue") {
        Touch(own_path + ".stopped");
        if (how == "honour") return 1;
        continue;
      }
      Touch(own_path + ".ignored");
      std::this_thread::sleep_for(std::chrono::milliseconds(kLongestWaitMs));
      return 5;
    } else if (verb == "mark") {
      std::string name;
      step >> name;
      Touch(own_path + "." + name);
    } else if (verb == "crash") {
      std::abort();
    } else if (verb == "exit") {
      int code = 0;
      step >> code;
      return code;
    } else {
      std::cerr << "unknown scenario step: " << steps[next] << "\n";
      return 2;
    }
  }
  return 0;
}
