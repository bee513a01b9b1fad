// The key decoder of the sysop's keyboard, over the input as a stream of
// terminal bytes decoded key after key as the console does. At each key:
// the length lies within the bytes given (at least one for a decision, none
// for a partial start); a partial start is only ever a short prefix (more
// bytes would decide it) and stays partial for every shorter prefix; a
// decision never changes as more bytes arrive; a complete key has a
// non-zero word, and its own bytes alone decode to the same key (a lone
// ESC excepted: alone it waits for the time-out).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/keys.h"
#include "fuzz/fuzzing.h"

using namespace device;

namespace {

// No sequence the decoder waits for is longer than this.
constexpr int kLongestWait = 16;

bool Same(const DecodedKey& a, const DecodedKey& b) {
  return a.result == b.result && a.length == b.length && a.word == b.word;
}

std::string Describe(const DecodedKey& k) {
  const char* kinds[] = {"complete", "partial", "none"};
  return std::string(kinds[static_cast<int>(k.result) % 3]) + " length " + std::to_string(k.length) +
         " word " + std::to_string(k.word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const int total = static_cast<int>(std::min<std::size_t>(size, 1 << 16));
  int at = 0;
  while (at < total) {
    const unsigned char* p = bytes + at;
    const int count = total - at;
    const DecodedKey key = DecodeKey(p, count);
    const auto where = [&] {
      const std::string_view shown(reinterpret_cast<const char*>(p),
                                   static_cast<std::size_t>(std::min(count, 20)));
      return "at " + std::to_string(at) + " (" + fuzzing::Printable(shown) + ")";
    };
    FUZZ_CHECK(key.result == KeyDecode::kComplete || key.result == KeyDecode::kPartial ||
                   key.result == KeyDecode::kNone,
               where() + ": no such result");
    if (key.result == KeyDecode::kPartial) {
      FUZZ_CHECK(key.length == 0, where() + ": partial with length " + std::to_string(key.length));
      FUZZ_CHECK(count < kLongestWait, where() + ": still partial after " + std::to_string(count) + " bytes");
    } else {
      FUZZ_CHECK(key.length >= 1 && key.length <= count,
                 where() + ": " + Describe(key) + " for " + std::to_string(count) + " bytes");
    }
    if (key.result == KeyDecode::kComplete) FUZZ_CHECK(key.word != 0, where() + ": complete key with word 0");

    // Fewer bytes: partial, or the same decision.
    const int shorter = std::min(count - 1, kLongestWait + 1);
    for (int m = 1; m <= shorter; ++m) {
      const DecodedKey early = DecodeKey(p, m);
      if (early.result == KeyDecode::kPartial) continue;
      FUZZ_CHECK(key.result != KeyDecode::kPartial, where() + ": decided (" + Describe(early) + ") on " +
                                                        std::to_string(m) + " bytes, partial on " +
                                                        std::to_string(count));
      FUZZ_CHECK(Same(early, key), where() + ": " + Describe(early) + " on " + std::to_string(m) +
                                       " bytes, " + Describe(key) + " on " + std::to_string(count));
    }

    if (key.result == KeyDecode::kComplete) {
      const DecodedKey alone = DecodeKey(p, key.length);
      if (key.length == 1 && p[0] == kKeyEscape) {
        FUZZ_CHECK(alone.result == KeyDecode::kPartial, where() + ": a lone ESC decided at once");
      } else {
        FUZZ_CHECK(Same(alone, key),
                   where() + ": the key's own bytes give " + Describe(alone) + ", not " + Describe(key));
      }
    }
    if (key.result == KeyDecode::kPartial) break;  // the rest waits for more bytes
    at += key.length;
  }
  return 0;
}
