// The watch protocol's frames and summaries (see watch_protocol.h).
#include <charconv>
#include <vector>

#include "platform/watch_protocol.h"

namespace platform::watch {

namespace {

bool KnownType(char c) {
  for (const FrameType t : {FrameType::kScreen, FrameType::kNotice, FrameType::kInfo, FrameType::kEnd}) {
    if (static_cast<char>(t) == c) return true;
  }
  return false;
}

// Control characters become spaces. EncodeInfo relies on this: a tab inside a caller's name would
// otherwise split it into two fields.
std::string Plain(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// The whole text must be the number: "12x", " 12" and an empty text all fail, as does a value too
// large for T.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc{} && result.ptr == end && !text.empty();
}

}  // namespace

// A frame is a type byte, a two-byte length with the high byte first, and the payload. A payload
// above kMaxPayload goes out as several frames of the same type; an empty one still makes one
// frame, as the test comes after the body.
void AppendFrame(std::string& out, FrameType type, std::string_view payload) {
  do {
    const std::size_t size = std::min(payload.size(), kMaxPayload);
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xFF));
    out.append(payload.substr(0, size));
    payload.remove_prefix(size);
  } while (!payload.empty());
}

// Nullopt means either that more bytes are needed or that the stream is broken. An unknown type
// breaks it for good, since nothing marks where the next frame would start.
std::optional<Frame> FrameReader::Next() {
  if (broken_) return std::nullopt;
  const std::size_t have = buffer_.size() - start_;
  if (have < kFrameHeader) return std::nullopt;
  const char type = buffer_[start_];
  if (!KnownType(type)) {
    broken_ = true;
    return std::nullopt;
  }
  // Through unsigned char, or a byte from 0x80 up could turn negative. 0x01 0x2C gives 256 + 44 =
  // 300.
  const std::size_t size = static_cast<std::size_t>(static_cast<unsigned char>(buffer_[start_ + 1])) << 8 |
                           static_cast<unsigned char>(buffer_[start_ + 2]);
  // start_ has not moved, so the same frame is tried again when more has arrived.
  if (have < kFrameHeader + size) return std::nullopt;
  Frame frame{static_cast<FrameType>(type), buffer_.substr(start_ + kFrameHeader, size)};
  start_ += kFrameHeader + size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    // Used bytes are dropped in bulk, not after each small frame, which would shift the rest every
    // time.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

std::string EncodeInfo(const WatchInfo& info) {
  std::string out;
  const auto field = [&out](std::string_view text) {
    // The node number comes first and is never empty, so a later empty field still gets its tab.
    if (!out.empty()) out.push_back('\t');
    out += text;
  };
  field(std::to_string(info.node));
  field(Plain(info.program));
  field(std::to_string(info.pid));
  field(Plain(info.caller));
  field(std::to_string(info.started));
  field(std::to_string(info.minutes_left));
  field(std::to_string(info.last_key));
  field(std::to_string(info.watchers));
  return out;
}

// Reads the fields in EncodeInfo's order. Empty ones are kept, so a caller without a name does not
// shift those after it; a count other than eight or a bad number refuses the whole payload.
std::optional<WatchInfo> DecodeInfo(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = payload.find('\t');
    fields.push_back(payload.substr(0, tab));
    if (tab == std::string_view::npos) break;
    payload.remove_prefix(tab + 1);
  }
  if (fields.size() != 8) return std::nullopt;
  WatchInfo info;
  info.program = std::string(fields[1]);
  info.caller = std::string(fields[3]);
  if (!ParseNumber(fields[0], info.node) || !ParseNumber(fields[2], info.pid) ||
      !ParseNumber(fields[4], info.started) || !ParseNumber(fields[5], info.minutes_left) ||
      !ParseNumber(fields[6], info.last_key) || !ParseNumber(fields[7], info.watchers)) {
    return std::nullopt;
  }
  return info;
}

std::string SocketName(int node) { return "node" + std::to_string(node) + ".sock"; }

}  // namespace platform::watch
