#ifndef ZEPHAL_BASE_VORN_EXCEPTION_H_
#define ZEPHAL_BASE_VORN_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace zephal {

// Thrown by a stage that saw a stop request; only the driver catches it.
class VornException : public std::runtime_error {
 public:
  explicit VornException(const std::string& message = "User Interrupt")
      : std::runtime_error(message) {}
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_VORN_EXCEPTION_H_
