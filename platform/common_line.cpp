// The Line operations of platform.h over the open backend, and the naming of
// COMn's line (VELM_COMn, or an override set by the start-up).
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/line.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int kComCount = 5;  // COM0 to COM4

struct LineRecord {
  std::unique_ptr<Line> open;
  std::array<std::optional<std::string>, kComCount> named;  // LineName's overrides
  std::string failure;
};

// Never destroyed: the line is given back by LineClose (Shutdown), not by
// the order in which statics go at exit.
LineRecord& L() {
  static LineRecord* line = new LineRecord;
  return *line;
}

bool ValidCom(int com) { return com >= 0 && com < kComCount; }

// What names COMn's line: the override, else VELM_COMn.
std::string LineSpec(int com) {
  const auto& named = L().named[static_cast<std::size_t>(com)];
  if (named) return *named;
  return GetEnv(("VELM_COM" + std::to_string(com)).c_str());
}

}  // namespace

bool Line::SetSpeed(long, std::string&) { return true; }

void LineName(int com, std::string_view spec) {
  if (!ValidCom(com)) return;
  auto& named = L().named[static_cast<std::size_t>(com)];
  if (spec.empty()) {
    named.reset();
  } else {
    named = std::string(spec);
  }
}

std::string LineFailure() { return L().failure; }

std::string NamedLine(int com) {
  if (!ValidCom(com)) return {};
  const auto& named = L().named[static_cast<std::size_t>(com)];
  return named ? *named : std::string();
}

bool LineConfigured(int com) { return ValidCom(com) && (DefaultLine(com) || !LineSpec(com).empty()); }

int LineOpen(int com) {
  LineRecord& l = L();
  l.failure.clear();
  if (!LineConfigured(com)) {
    l.failure = "COM" + std::to_string(com) + " has no line (VELM_COM" + std::to_string(com) + " is not set)";
    return 1;
  }
  LineClose();
  l.open = OpenLineBackend(com, LineSpec(com), l.failure);
  if (l.open == nullptr && l.failure.empty()) l.failure = "COM" + std::to_string(com) + " cannot be opened";
  return l.open != nullptr ? 0 : 1;
}

bool LineHasSpeed() { return L().open != nullptr && L().open->HasSpeed(); }

int LineSetSpeed(long bits_per_second) {
  LineRecord& l = L();
  if (l.open == nullptr) {
    l.failure = "no line is open";
    return 1;
  }
  l.failure.clear();
  return l.open->SetSpeed(bits_per_second, l.failure) ? 0 : 1;
}

void LineClose() {
  LineRecord& l = L();
  if (l.open == nullptr) return;
  l.open->Close();
  l.open.reset();
}

int LineRead(unsigned char* buf, int max) { return L().open != nullptr ? L().open->Read(buf, max) : -1; }

bool LineWrite(const unsigned char* bytes, int count) {
  return L().open != nullptr && L().open->Write(bytes, count);
}

LineKind OpenLineKind() { return L().open != nullptr ? L().open->Kind() : LineKind::kNone; }

bool LineCarrier() { return L().open != nullptr && L().open->Carrier(); }
bool LineRing() { return L().open != nullptr && L().open->Ring(); }

void LineSetDtr(bool on) {
  if (L().open != nullptr) L().open->SetDtr(on);
}

void LineSetRts(bool on) {
  if (L().open != nullptr) L().open->SetRts(on);
}

}  // namespace platform
