// The chat's word wrap (ChatChar and WrapWord) for a caller on the line,
// against a model of the 76-column wrap kept as lines of text. The bytes
// the caller receives go through a terminal that knows CR, LF, BS and text;
// the lines it shows must be the model's lines, its cursor the model's
// column, no line may pass 76 characters, and the local screen's cursor
// row must show the model's current line.
//
// The model: a blank starts a word; a character arriving on a full line
// carries the word begun after the line's last blank (the blank itself
// goes) to a new line, or, when no word is being collected, starts the new
// line with that character; a blank arriving on a full line ends the
// line; BS and DEL erase one character on the line and shorten the word
// (erasing its blank ends it); Enter ends the line, and on a full line
// carries the word down first (with no word the line breaks, and the
// Enter ends the empty line after it).
//
// Input: the typed characters (a control other than BS and Enter types a
// blank).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/console.h"
#include "device/console_state.h"
#include "device/keys.h"
#include "device/screen.h"
#include "device/serial.h"
#include "fuzz/fuzzing.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "platform/fake.h"

using namespace device;
using namespace kit;

namespace {

constexpr std::size_t kWidth = 76;

struct WrapModel {
  std::vector<std::string> lines{std::string()};
  bool word = false;            // a blank was typed on this line
  std::size_t word_length = 0;  // characters typed since it

  std::string& current() { return lines.back(); }
  void EndLine() {
    lines.emplace_back();
    word = false;
    word_length = 0;
  }

  void Type(int ch) {
    std::string& line = current();
    if (ch == kKeyBackspace || ch == kKeyDelete) {
      if (line.empty()) return;
      line.pop_back();
      if (word) {
        if (word_length == 0)
          word = false;
        else
          --word_length;
      }
      return;
    }
    if (ch == kKeySpace) {
      if (line.size() >= kWidth) return EndLine();
      line.push_back(' ');
      word = true;
      word_length = 0;
      return;
    }
    if (line.size() >= kWidth) {
      if (word) {
        // The word's shown part and its blank move down, with ch.
        const std::string carried = line.substr(line.size() - word_length) +
                                    (ch == kKeyEnter ? "" : std::string(1, static_cast<char>(ch)));
        line.erase(line.size() - word_length - 1);
        EndLine();
        current() = carried;
      } else {
        EndLine();
        if (ch != kKeyEnter) current().push_back(static_cast<char>(ch));
      }
      if (ch == kKeyEnter) EndLine();
      return;
    }
    if (ch == kKeyEnter) return EndLine();
    line.push_back(static_cast<char>(ch));
    if (word) ++word_length;
  }
};

// What the caller's screen shows: rows of text, written over in place.
struct CallerScreen {
  std::vector<std::string> rows{std::string()};
  std::size_t row = 0, column = 0;

  void Feed(const std::string& bytes) {
    for (const char byte : bytes) {
      const auto b = static_cast<unsigned char>(byte);
      if (b == '\r') {
        column = 0;
      } else if (b == '\n') {
        if (++row == rows.size()) rows.emplace_back();
      } else if (b == '\b') {
        if (column > 0) --column;
      } else {
        FUZZ_CHECK(b >= 32 || b == 7, "control byte " + std::to_string(b) + " sent to the caller");
        if (b == 7) continue;
        std::string& r = rows[row];
        if (r.size() <= column) r.resize(column + 1, ' ');
        r[column++] = byte;
      }
    }
  }
};

std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A byte as the chat passes it on: 32 to 255 (DEL among them), BS and
// Enter as themselves, any other control as a blank.
int ChatByte(std::uint8_t b) {
  return b >= kKeySpace || b == kKeyBackspace || b == kKeyEnter ? b : kKeySpace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ResetKit();
  Session.CrLf = "\r\n";
  Session.LocalOnly = false;
  Session.ChatActive = true;
  Session.Pager.MorePaging = false;  // a chat makes no page stops
  Session.PageLength = 24;
  FUZZ_CHECK(PortOpen(0, 2400, 0, 0) == 0, "COM1 does not open");

  WrapModel model;
  CallerScreen caller;
  std::string typed;
  for (std::size_t i = 0; i < size && i < 4096; ++i) {
    const int ch = ChatByte(data[i]);
    typed.push_back(static_cast<char>(ch));
    model.Type(ch);
    ChatChar(static_cast<std::int16_t>(ch));
    caller.Feed(fake::TakeLineOutput());

    const auto about = [&] {
      return "after \"" + fuzzing::Printable(typed.substr(typed.size() > 90 ? typed.size() - 90 : 0)) + "\"";
    };
    FUZZ_CHECK(caller.row + 1 == model.lines.size(), about() + ": the caller is on line " +
                                                         std::to_string(caller.row + 1) + ", the model on " +
                                                         std::to_string(model.lines.size()));
    FUZZ_CHECK(caller.column == model.current().size(), about() + ": the caller's column " +
                                                            std::to_string(caller.column) + ", the model's " +
                                                            std::to_string(model.current().size()));
    for (std::size_t r = caller.row >= 2 ? caller.row - 2 : 0; r <= caller.row; ++r) {
      const std::string shown = TrimRight(caller.rows[r]);
      FUZZ_CHECK(shown == TrimRight(model.lines[r]),
                 about() + ": line " + std::to_string(r + 1) + " shows \"" + fuzzing::Printable(shown) +
                     "\", the model \"" + fuzzing::Printable(model.lines[r]) + "\"");
      FUZZ_CHECK(caller.rows[r].size() <= kWidth,
                 about() + ": line " + std::to_string(r + 1) + " passes 76 columns");
    }
    const TextScreen& local = LocalScreen();
    FUZZ_CHECK(local.column == static_cast<int>(model.current().size()),
               about() + ": the local cursor is in column " + std::to_string(local.column));
    std::string local_row;
    for (int c = 0; c < kScreenColumns; ++c)
      local_row.push_back(static_cast<char>(local.cells[local.row][c].character));
    FUZZ_CHECK(TrimRight(local_row) == TrimRight(model.current()),
               about() + ": the local screen shows \"" + fuzzing::Printable(TrimRight(local_row)) + "\"");
  }
  PortClose();
  return 0;
}
