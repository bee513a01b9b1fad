// The caller's receive ring on the fake machine against a model: bytes
// the caller sends wait on the line until the driver drains it (when it is
// entered, at most once a millisecond, or when asked), each drain moving at
// most sixteen reads of 1200 bytes; the ring keeps the newest 1199 bytes.
// Every take, test, peek and count must agree with the model; after a
// hang-up the next take reports the dropped line, and the port opens again.
//
// Input: operations, each an operation byte and its operands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "device/serial.h"
#include "device/serial_internal.h"
#include "fuzz/fuzzing.h"
#include "platform/fake.h"
#include "platform/platform.h"

using namespace device;

namespace {

constexpr std::size_t kKept = 1199;
constexpr std::size_t kMostPerDrain = 16 * 1200;

struct Model {
  std::deque<unsigned char> line;  // sent by the caller, not yet drained
  std::deque<unsigned char> ring;
  bool drained = false;
  std::int64_t last_drain_ms = 0;

  void Drain() {
    drained = true;
    last_drain_ms = platform::MonotonicMs();
    const std::size_t n = std::min(line.size(), kMostPerDrain);
    for (std::size_t i = 0; i < n; ++i) {
      ring.push_back(line.front());
      line.pop_front();
      if (ring.size() > kKept) ring.pop_front();
    }
  }
  // Entering the driver.
  void Enter() {
    if (!drained || platform::MonotonicMs() - last_drain_ms >= 1) Drain();
  }
};

void OpenPort(Model& model) {
  FUZZ_CHECK(PortOpen(0, 2400, 0, 0) == 0, "COM1 does not open");
  model.ring.clear();
  model.drained = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ResetKit();
  Model model;
  OpenPort(model);
  fuzzing::Input in(data, size);
  unsigned counter = 0;
  int step = 0;
  while (!in.empty()) {
    ++step;
    const auto at = [&] { return "step " + std::to_string(step) + ": "; };
    switch (in.Byte() % 9) {
      case 0: {  // the caller sends bytes from the input
        const std::string bytes = in.Bytes(in.Byte() % 64 + 1);
        fake::CallerSends(bytes);
        model.line.insert(model.line.end(), bytes.begin(), bytes.end());
        break;
      }
      case 1: {  // the caller sends a flood of numbered bytes
        const std::size_t n = in.Word() % 24000 + 1;
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(counter++ * 7 + 1);
        fake::CallerSends(bytes);
        model.line.insert(model.line.end(), bytes.begin(), bytes.end());
        break;
      }
      case 2: {
        model.Enter();
        const int expected = model.ring.empty() ? -1 : model.ring.front();
        if (!model.ring.empty()) model.ring.pop_front();
        const int got = PortGetByte();
        FUZZ_CHECK(got == expected, at() + "PortGetByte gave " + std::to_string(got) + ", the model " +
                                        std::to_string(expected));
        break;
      }
      case 3:
        model.Enter();
        FUZZ_CHECK(PortRxEmpty() == (model.ring.empty() ? 1 : 0),
                   at() + "PortRxEmpty differs from the model");
        break;
      case 4: {
        model.Enter();
        const int expected = model.ring.empty() ? 0 : model.ring.front();
        const int got = PeekInput();
        FUZZ_CHECK(got == expected, at() + "PeekInput gave " + std::to_string(got) + ", the model " +
                                        std::to_string(expected));
        break;
      }
      case 5:
        FUZZ_CHECK(SerialWaitingBytes() == static_cast<int>(model.ring.size()),
                   at() + "SerialWaitingBytes " + std::to_string(SerialWaitingBytes()) + ", the model " +
                       std::to_string(model.ring.size()));
        break;
      case 6:
        if (in.Bit()) {
          PortFlush();
          model.ring.clear();
        } else {
          SerialDrainLine();
          model.Drain();
        }
        break;
      case 7:
        fake::AdvanceMs(in.Byte() % 3);
        break;
      case 8: {  // hang-up: the next take reports the dropped line; then a new call
        fake::SetCarrier(false);
        bool dropped = false;
        try {
          PortGetByte();
        } catch (const LineDropped&) {
          dropped = true;
        }
        FUZZ_CHECK(dropped, at() + "a take after the hang-up did not report the dropped line");
        fake::SetCarrier(true);
        OpenPort(model);
        break;
      }
    }
  }
  PortClose();
  return 0;
}
