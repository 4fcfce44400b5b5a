#ifndef ZEPHAL_UTIL_GUARDED_BYTES_TEST_HELPERS_H_
#define ZEPHAL_UTIL_GUARDED_BYTES_TEST_HELPERS_H_

// Bytes for the tests of parsers that must stay within them. Header only:
// for tests.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zephal {

// Bytes that end where an unreadable page begins: a parser that reads past
// their end ends the test program.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes)
      : page_size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
        mapped_size_(((bytes.size() + page_size_ - 1) / page_size_ + 1) *
                     page_size_),
        mapping_(mmap(nullptr, mapped_size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)),
        size_(bytes.size()) {
    if (mapping_ == MAP_FAILED) {
      ADD_FAILURE() << "no memory for the bytes";
      mapping_ = nullptr;
      return;
    }
    uint8_t* guard =
        static_cast<uint8_t*>(mapping_) + mapped_size_ - page_size_;
    EXPECT_EQ(mprotect(guard, page_size_, PROT_NONE), 0);
    data_ = guard - size_;
    std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardedBytes() {
    if (mapping_ != nullptr) munmap(mapping_, mapped_size_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return data_ == nullptr ? 0 : size_; }

 private:
  const size_t page_size_;
  const size_t mapped_size_;
  void* mapping_;
  const size_t size_;
  uint8_t* data_ = nullptr;
};

}  // namespace zephal

#endif  // ZEPHAL_UTIL_GUARDED_BYTES_TEST_HELPERS_H_
