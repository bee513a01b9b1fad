/*
 * Checks the exact bytes a caller receives while a data file is scanned with CallerProgress
 * reporting the progress. The fixture opens a port on the fake machine; its tests write a file,
 * scan it, take the line output and compare it with a string that ends in Erase(). The last test
 * runs outside the fixture and checks the listing kind for both graphics settings.
 */
#include "kit/almanac_caller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "almanac/almanac_testing.h"
#include "almanac/scanner.h"
#include "device/console.h"
#include "device/console_state.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/session.h"
#include "platform/fake.h"

namespace {

using namespace almanac;
using namespace kit;

using almanac_testing::AlmanacTest;
using almanac_testing::Day;
using almanac_testing::DosText;
using almanac_testing::RequestFor;
using almanac_testing::WriteBytes;

constexpr Day kJul4{7, 4, 2024};

// The progress text and its erase, as the caller receives them: a caller
// with graphics on the line, in a scratch directory.
class CallerProgressTest : public AlmanacTest {
 protected:
  void SetUp() override {
    AlmanacTest::SetUp();
    device::PortClose();
    device::ResetConsole();
    ResetDoorCore();
    Session = SessionState{};
    Session.CrLf = "\r\n";
    Session.MinutesAllowed = 60;
    Session.GraphicsMode = 1;
    Session.LocalOnly = 0;
    device::AttachLocalFlag(Session.LocalOnly);
    ASSERT_EQ(device::PortOpen(0, 2400, 0, 0), 0);
    // Drops whatever the setup sent, so the first capture holds only the scan's output.
    fake::TakeLineOutput();
  }
  void TearDown() override {
    device::PortClose();
    Session = SessionState{};
    AlmanacTest::TearDown();
  }

  // A file of exactly `size` bytes with one birthday in it, scanned.
  std::string ScanFileOfSize(std::size_t size) {
    // The size must cover the birthday line plus the closing CR LF; below that the unsigned
    // subtraction wraps.
    std::string bytes = DosText({"B07041732 Sized"});
    bytes += std::string(size - bytes.size() - 2, 'z') + "\r\n";
    EXPECT_EQ(bytes.size(), size);
    WriteBytes("TODAY.JUL", bytes);
    ClearLists(lists_);
    ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_, &progress_);
    EXPECT_EQ(lists_.Birthdays.Count, 1);
    return fake::TakeLineOutput();
  }

  // 22 is the length of "Scanning data file... " with its trailing blank; the line break sent
  // before the text is not erased.
  static std::string Erase() {
    std::string erase;
    for (int i = 0; i < 22; ++i) erase += "\b \b";
    return erase;
  }

  AlmanacLists lists_;
  CallerProgress progress_;
};

// 30000 is the largest size without the text, yet the erase still goes out.
TEST_F(CallerProgressTest, NoProgressTextUpTo30000Bytes) {
  EXPECT_EQ(ScanFileOfSize(30000), Erase());
  EXPECT_EQ(ScanFileOfSize(20), Erase());
}

TEST_F(CallerProgressTest, ProgressTextAbove30000Bytes) {
  EXPECT_EQ(ScanFileOfSize(30001), "\r\n\x1b[0;1;35mScanning data file... " + Erase());
}

TEST_F(CallerProgressTest, PlainCallerGetsNoColour) {
  Session.GraphicsMode = 0;
  EXPECT_EQ(ScanFileOfSize(30001), "\r\nScanning data file... " + Erase());
}

// ScanFileOfSize does not fit here, as it always writes a birthday and expects to find it.
TEST_F(CallerProgressTest, EmptyFileStillErases) {
  WriteBytes("TODAY.JUL", "");
  ClearLists(lists_);
  ScanDataFile("TODAY.JUL", RequestFor(kJul4), lists_, &progress_);
  EXPECT_EQ(lists_.Birthdays.Count, 0);
  EXPECT_EQ(fake::TakeLineOutput(), Erase());
}

TEST(CallerListingKind, GraphicsGetTheAnsiListing) {
  Session.GraphicsMode = 1;
  EXPECT_EQ(CallerListingKind(), ListingKind::kAnsi);
  Session.GraphicsMode = 0;
  EXPECT_EQ(CallerListingKind(), ListingKind::kPlain);
}

}  // namespace
