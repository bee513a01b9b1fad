/*
 * Turns terminal output into a grid of 80x25 cells and a cursor, so that a test can look at the
 * screen instead of the bytes. Feed cuts the stream into glyphs, control characters and escape
 * sequences and passes them to Put, Control and Sequence, which share the cursor, the current
 * attribute and the pending wrap. That state lasts from one Feed to the next, so the order of the
 * calls matters but not where the stream is cut between them. RowText and CompareScreens only read
 * the result.
 */
#include "terminal_model.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace ptytest {
namespace {

// ANSI colour number to PC colour number (the same permutation both ways).
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The result holds at least one number: an empty field counts as 0, so "" gives {0} and "12;;5"
// gives {12, 0, 5}. Sequence relies on 0 standing for an omitted parameter.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  while (true) {
    const std::size_t semi = params.find(';');
    const std::string_view one = params.substr(0, semi);
    int value = 0;
    // A number too large for int leaves value at 0.
    if (!one.empty()) std::from_chars(one.data(), one.data() + one.size(), value);
    out.push_back(value);
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return out;
}

// U+00E9 becomes C3 A9 (0xE9 >> 6 is 3, 0xE9 & 0x3F is 0x29), and U+2500 takes the three-byte
// branch and becomes E2 94 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Puts the tail left by the last call in front of the new bytes. Each break below leaves i at the
// first byte of the unfinished sequence or character, so the next call parses it again from its
// start and nothing is applied twice.
void TerminalModel::Feed(std::string_view bytes) {
  std::string data = partial_;
  data.append(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0x1B) {
      if (i + 1 >= data.size()) break;
      const char next = data[i + 1];
      if (next == '[') {
        std::size_t j = i + 2;
        const bool private_mode = j < data.size() && data[j] == '?';
        if (private_mode) ++j;
        const std::size_t params = j;
        while (j < data.size() && (std::isdigit(static_cast<unsigned char>(data[j])) || data[j] == ';')) ++j;
        // No final byte yet: i still points at the ESC, so the whole sequence waits in partial_.
        if (j >= data.size()) break;
        Sequence(data[j], private_mode, std::string_view(data).substr(params, j - params));
        i = j + 1;
      } else {
        if (next == '7') {
          saved_row_ = row_;
          saved_column_ = column_;
          saved_attribute_ = attribute_;
        } else if (next == '8') {
          row_ = saved_row_;
          column_ = saved_column_;
          attribute_ = saved_attribute_;
          wrap_pending_ = false;
        }
        // Other two-byte escapes are passed over without effect.
        i += 2;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      Control(static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte tells the length, and its remaining low bits start the glyph. For E2 94 80 the
    // length is 3 and the glyph grows from 0x2 to 0x94 to 0x2500, six bits with each further byte.
    int length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + static_cast<std::size_t>(length) > data.size()) break;
    char32_t glyph = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < length; ++k) glyph = glyph << 6 | (static_cast<unsigned char>(data[i + k]) & 0x3F);
    Put(glyph);
    i += static_cast<std::size_t>(length);
  }
  partial_ = data.substr(i);
}

// Wrapping is delayed: a glyph in the last column leaves the cursor there and only sets
// wrap_pending_, and the next glyph moves to the new line first. A row of exactly 80 glyphs
// therefore does not scroll the screen by itself. With wrap_ off the cursor stays in the last
// column and later glyphs overwrite that cell.
void TerminalModel::Put(char32_t glyph) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    // Going through Control makes a wrap on the bottom row scroll as a line feed does.
    Control('\n');
  }
  cells_[row_ * kColumns + column_] = ModelCell{glyph, attribute_};
  if (column_ + 1 < kColumns) {
    ++column_;
  } else if (wrap_) {
    wrap_pending_ = true;
  }
}

void TerminalModel::Control(char c) {
  // Any control character cancels a pending wrap, even one with no other effect here.
  wrap_pending_ = false;
  if (c == '\r') column_ = 0;
  if (c == '\b' && column_ > 0) --column_;
  // A line feed keeps the column; only a carriage return goes back to column 0.
  if (c == '\n') {
    if (row_ + 1 < kRows) {
      ++row_;
    } else {
      // The ranges overlap, which a forward move allows because the target lies before the source.
      // The row that comes in takes the default attribute, not the current one.
      std::move(cells_ + kColumns, cells_ + kRows * kColumns, cells_);
      std::fill(cells_ + (kRows - 1) * kColumns, cells_ + kRows * kColumns, ModelCell{});
    }
  }
}

// Blanks take the current attribute, so a background colour set earlier fills the screen. The
// cursor stays where it is.
void TerminalModel::Clear() { std::fill(cells_, cells_ + kRows * kColumns, ModelCell{U' ', attribute_}); }

void TerminalModel::Sequence(char final, bool private_mode, std::string_view params) {
  const std::vector<int> n = Numbers(params);
  wrap_pending_ = false;
  if (private_mode) {
    const bool on = final == 'h';
    for (const int mode : n) {
      if (mode == 25) cursor_visible_ = on;
      if (mode == 7) wrap_ = on;
      // The attribute is reset first because Clear paints with it.
      if (mode == 1049 && on) {
        attribute_ = 0x07;
        Clear();
      }
    }
    return;
  }
  const int first = n.empty() ? 0 : n[0];
  // Cursor moves treat a missing or zero count as 1.
  const int count = std::max(first, 1);
  switch (final) {
    case 'H':
    case 'f':
      // Parameters count from 1 and the model from 0: "5;10" gives row 4, column 9. Positions off
      // the screen are clamped to its edge.
      row_ = std::clamp((first == 0 ? 1 : first) - 1, 0, kRows - 1);
      column_ = std::clamp((n.size() > 1 && n[1] != 0 ? n[1] : 1) - 1, 0, kColumns - 1);
      break;
    case 'A': row_ = std::max(row_ - count, 0); break;
    case 'B': row_ = std::min(row_ + count, kRows - 1); break;
    case 'C': column_ = std::min(column_ + count, kColumns - 1); break;
    case 'D': column_ = std::max(column_ - count, 0); break;
    case 'J':
      if (first == 2) Clear();
      break;
    case 'K':
      for (int c = column_; c < kColumns; ++c) cells_[row_ * kColumns + c] = ModelCell{U' ', attribute_};
      break;
    case 'm':
      // Codes apply from left to right, each on the result of the one before. From any attribute,
      // "0;1;33" gives 0x07, then 0x0F, then 0x0E, since ANSI colour 3 is PC colour 6.
      for (const int code : n) {
        if (code == 0) attribute_ = 0x07;
        if (code == 1) attribute_ |= 0x08;
        if (code == 5) attribute_ |= 0x80;
        if (code >= 30 && code <= 37) attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF8) | kPcColour[code - 30]);
        if (code >= 40 && code <= 47) {
          // The mask keeps blink, bold and foreground: code 44 on 0x07 gives 0x17.
          attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | kPcColour[code - 40] << 4);
        }
      }
      break;
    default:
      break;
  }
}

std::string TerminalModel::RowText(int row) const {
  std::string out;
  for (int c = 0; c < kColumns; ++c) AppendUtf8(out, cells_[row * kColumns + c].glyph);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Cells are reported with positions from 1, at most five of them, but the cursor with positions
// from 0. A cursor in another place makes the report non-empty even when all cells agree; cursor
// visibility is not compared.
std::string CompareScreens(const TerminalModel& a, const TerminalModel& b) {
  std::string report;
  int shown = 0;
  for (int r = 0; r < TerminalModel::kRows; ++r) {
    for (int c = 0; c < TerminalModel::kColumns; ++c) {
      if (a.At(r, c) == b.At(r, c)) continue;
      if (shown++ < 5) {
        report += "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": [" + a.RowText(r) +
                  "] against [" + b.RowText(r) + "] attributes " + std::to_string(a.At(r, c).attribute) + "/" +
                  std::to_string(b.At(r, c).attribute) + "\n";
      }
    }
  }
  if (a.row() != b.row() || a.column() != b.column()) {
    report += "cursor " + std::to_string(a.row()) + "," + std::to_string(a.column()) + " against " +
              std::to_string(b.row()) + "," + std::to_string(b.column()) + "\n";
  }
  return report;
}

}  // namespace ptytest
