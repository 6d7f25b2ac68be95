// Feeds arbitrary bytes to the cache decoder; whatever decodes must survive a write and a
// reread unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = storage::decode_cache(text);
  if (!decoded) return 0;
  const std::string encoded = storage::encode_cache(*decoded);
  const auto reread = storage::decode_cache(encoded);
  if (!reread || storage::encode_cache(*reread) != encoded) __builtin_trap();
  return 0;
}
