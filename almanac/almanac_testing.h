// Helpers shared by the almanac's unit tests: a scratch directory to work
// in, data files written from lines, and the request and heading words of
// a date as the two programs fill them in. No session: the almanac runs
// without one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "almanac/calendar.h"
#include "almanac/listing.h"
#include "almanac/scanner.h"
#include "platform/fake.h"

namespace almanac_testing {

using namespace almanac;

struct Day {
  int month = 0, day = 0, year = 0;
};

inline ListingDay DayOf(Day day) {
  return almanac::DayOf(static_cast<std::int16_t>(day.month), static_cast<std::int16_t>(day.day),
                        static_cast<std::int16_t>(day.year));
}

// The request for a day, with another day as the range reference (the
// door passes today's date there).
inline ScanRequest RequestFor(Day day, Day range) {
  return ListingFor(DayOf(day), static_cast<std::int16_t>(range.month),
                    static_cast<std::int16_t>(range.day))
      .Request;
}
inline ScanRequest RequestFor(Day day) { return RequestFor(day, day); }

inline ListingDate DateFor(Day day) { return ListingFor(DayOf(day), 0, 0).Date; }

// DOS text: every line ends in CR LF.
inline std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs each test in a fresh scratch directory on the fake machine; the
// working directory is put back.
class AlmanacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    saved_dir_ = std::filesystem::current_path();
    std::random_device random;
    do {
      scratch_ = std::filesystem::temp_directory_path() /
                 ("velm-almanac-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(scratch_));
    std::filesystem::current_path(scratch_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    platform::CloseAllFiles();
    fake::Reset();
  }

  // Names in the scratch directory, in the order the directory lists them.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(scratch_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path scratch_;

 private:
  std::filesystem::path saved_dir_;
};

}  // namespace almanac_testing
