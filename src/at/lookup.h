#ifndef ZEPHAL_AT_LOOKUP_H_
#define ZEPHAL_AT_LOOKUP_H_

// Map lookups for keys that the caller guarantees to be present: a missing
// key is a programming error and ends the process with the key in the
// message when the key can be printed ("Map key not found: 7").

#include <glog/logging.h>

#include <ostream>
#include <type_traits>
#include <utility>

namespace zephal {
namespace internal {

template <typename T, typename = void>
struct IsStreamable : std::false_type {};

template <typename T>
struct IsStreamable<T, std::void_t<decltype(std::declval<std::ostream&>()
                                            << std::declval<const T&>())>>
    : std::true_type {};

// Prints "Map key not found: " and the key, or nothing for a key that
// cannot be printed (such as a pair of names).
template <typename Key>
struct MissingKey {
  const Key& key;
};

template <typename Key>
std::ostream& operator<<(std::ostream& stream, const MissingKey<Key>& missing) {
  if constexpr (IsStreamable<Key>::value) {
    stream << "Map key not found: " << missing.key;
  }
  return stream;
}

}  // namespace internal

template <typename Collection>
const typename Collection::mapped_type& LookupOrFatal(
    const Collection& collection, const typename Collection::key_type& key) {
  const auto it = collection.find(key);
  CHECK(it != collection.end())
      << internal::MissingKey<typename Collection::key_type>{key};
  return it->second;
}

template <typename Collection>
typename Collection::mapped_type& LookupOrFatal(
    Collection& collection, const typename Collection::key_type& key) {
  const auto& const_collection = collection;
  return const_cast<typename Collection::mapped_type&>(
      LookupOrFatal(const_collection, key));
}

}  // namespace zephal

#endif  // ZEPHAL_AT_LOOKUP_H_
