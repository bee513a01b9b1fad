/*
 * Checks how a door session gets from its configuration file and drop file to an open port, with
 * the port, clock, screen and environment replaced by fakes. Most tests write a small file into
 * the scratch directory, point Session.DoorSysDir at it, run the reader or the whole start-up, and
 * then examine the global Session record, the fake line and the screen. The larger tests are
 * tables whose rows replace a few numbered lines of a complete drop file, so a row shows just what
 * differs. Session is shared by everything here, so the loops call Fresh() before each row and set
 * up files and variables after it.
 */
#include "kit/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit/doorlog.h"
#include "kit/kit_testing.h"
#include "kit/sysop.h"
#include "kit/userrec.h"

namespace {

using namespace device;
using namespace kit;

using kittest::KitTest;

// A complete DOOR.SYS, line by line (index 0 is line 1).
std::vector<std::string> FullDoorSys() {
  return {
      "COM1:",           // 1 port
      "2400",            // 2 connect rate
      "8",               // 3 data bits
      "1",               // 4 node
      "N",               // 5 port speed rule
      "Y",               // 6 screen display
      "Yes",             // 7 printer
      "yes",             // 8 page bell
      "N",               // 9 caller alarm
      "JOHN SMITH",      // 10 name
      "SPRINGFIELD, IL", // 11 city
      "555-1212",        // 12 home phone
      "555-3434",        // 13 business phone
      "SECRET",          // 14 password
      "10",              // 15 security level
      "23",              // 16 times on
      "07/04/95",        // 17 last call date
      "0",               // 18
      "45",              // 19 minutes allowed
      "GR",              // 20 graphics
      "24",              // 21 page length
      "Y",               // 22 expert mode
      "",                // 23
      "",                // 24
      "12/31/99",        // 25 expiration
      "3",               // 26 user record
      "",                // 27
      "5",               // 28 uploads
      "0",               // 29 downloads
      "100",             // 30 daily kb downloaded
      "1000",            // 31 daily kb limit
      "01/01/70",        // 32 birth date
      "BBS",             // 33 main path
      "BBS\\GEN",        // 34 gen path
      "JOHN DOE",        // 35 sysop
      "Johnny",          // 36 alias
      "02:00",           // 37 event time
      "",                // 38
      "",                // 39
      "Y",               // 40
      "7",               // 41
      "12",              // 42 time credits
      "06/30/95",        // 43 last scan date
      "",                // 44
      "",                // 45
      "9",               // 46 max daily files
      "2",               // 47 files today
      "345",             // 48 kb uploaded
      "678",             // 49 kb downloaded
      "",                // 50
      "17",              // 51 doors opened
      "4",               // 52 messages left
  };
}

// Base of the file-reading tests and, through SessionStartTest, of the start-up tests. It adds the
// drop file writer to what KitTest prepares.
class StartupTest : public KitTest {
 protected:
  // DOOR.SYS in NODE1 of the scratch directory, the first count lines of
  // lines, each ended by eol.
  void WriteDoorSys(const std::vector<std::string>& lines, std::size_t count,
                    const std::string& eol = "\r\n", const std::string& file = "NODE1/DOOR.SYS") {
    // A count of 0 writes an empty file, and a count beyond the vector stops at its last line. The
    // last line written also gets its end, so a cut file stops cleanly between two lines.
    std::string text;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + eol;
    WriteFile(file, text);
    // The directory is set to NODE1 whatever file was written, so a file under node1 has to be
    // found without regard to case. A test that wants another directory must assign it after this
    // call.
    Session.DoorSysDir = "NODE1";
  }
};

// One row of the table below. The members are filled by position and the trailing ones have
// defaults, so a new member belongs at the end. The check is a plain function pointer: its lambda
// cannot capture and looks at the global Session instead.
struct DoorSysCase {
  const char* name;
  std::map<int, std::string> lines;  // line number -> text, over the full file
  std::size_t count = 52;
  const char* eol = "\r\n";
  int error = 0;                   // run-time error expected, 0 none
  void (*check)() = nullptr;       // what the session record must hold
  const char* bbs_type = "";
  bool dummylok = false;
};

TEST_F(StartupTest, DoorSysCases) {
  const DoorSysCase cases[] = {
      {"all 52 lines", {}, 52, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.CommPort, 1);
         EXPECT_EQ(Session.BaudRate, 2400);
         EXPECT_EQ(Session.DataBits, 8);
         EXPECT_EQ(Session.NodeNumber, 1);
         EXPECT_EQ(Session.PortSpeed, 2400);
         EXPECT_EQ(Session.ScreenDisplay, 1);
         EXPECT_EQ(Session.PrinterOn, 1);
         EXPECT_EQ(Session.PageBell, 0);
         EXPECT_EQ(Session.CallerAlarm, 0);
         EXPECT_EQ(Session.CallerName, "JOHN SMITH");
         EXPECT_EQ(Session.FirstName, "John");
         EXPECT_EQ(Session.LastName, "Smith");
         EXPECT_EQ(Session.CallerCity, "SPRINGFIELD, IL");
         EXPECT_EQ(Session.HomePhone, "555-1212");
         EXPECT_EQ(Session.BusinessPhone, "555-3434");
         EXPECT_EQ(Session.CallerPassword, "SECRET");
         EXPECT_EQ(Session.SecurityLevel, 10);
         EXPECT_EQ(Session.TimesOn, 23);
         EXPECT_EQ(Session.LastCallDate, "07/04/95");
         EXPECT_EQ(Session.MinutesAllowed, 45);
         EXPECT_EQ(Session.GraphicsMode, 1);
         EXPECT_EQ(Session.PageLength, 24);
         EXPECT_EQ(Session.ExpertMode, 1);
         EXPECT_EQ(Session.ExpirationDate, "12/31/99");
         EXPECT_EQ(Session.UserRecordNumber, 3);
         EXPECT_EQ(Session.Uploads, 5);
         EXPECT_EQ(Session.Downloads, 0);
         EXPECT_EQ(Session.DailyKbDownloaded, 100);
         EXPECT_EQ(Session.DailyKbLimit, 1000);
         EXPECT_EQ(Session.BirthDate, "01/01/70");
         EXPECT_EQ(Session.MainPath, "BBS");
         EXPECT_EQ(Session.GenPath, "BBS\\GEN");
         EXPECT_EQ(Session.SysopName, "JOHN DOE");
         EXPECT_EQ(Session.AliasName, "Johnny");
         EXPECT_EQ(Session.EventTime, "02:00");
         EXPECT_EQ(Session.TimeCredits, 12);
         EXPECT_EQ(Session.LastScanDate, "06/30/95");
         EXPECT_EQ(Session.MaxDailyFiles, 9);
         EXPECT_EQ(Session.FilesToday, 2);
         EXPECT_EQ(Session.KbUploaded, 345);
         EXPECT_EQ(Session.KbDownloaded, 678);
         EXPECT_EQ(Session.DoorsOpened, 17);
         EXPECT_EQ(Session.MessagesLeft, 4);
         EXPECT_EQ(Session.LocalOnly, 0);
       }},
      {"exactly 35 lines", {{4, "3"}}, 35, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.SysopName, "JOHN DOE");
         EXPECT_EQ(Session.AliasName, "");
         EXPECT_EQ(Session.MessagesLeft, 0);
         EXPECT_EQ(Session.NodeNumber, 3);
       }},
      {"30 lines", {}, 30, "\r\n", kErrInputPastEnd},
      {"31 lines: the short form", {}, 31, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.DailyKbLimit, 1000);
         EXPECT_EQ(Session.BirthDate, "");
         EXPECT_EQ(Session.MainPath, "");
         EXPECT_EQ(Session.SysopName, "");
         EXPECT_EQ(Session.AliasName, "");
       }},
      {"34 lines: no sysop name", {}, 34, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.GenPath, "BBS\\GEN");
         EXPECT_EQ(Session.SysopName, "");
       }},
      {"empty file", {}, 0, "\r\n", kErrInputPastEnd},
      {"LF line ends", {}, 52, "\n", 0, [] { EXPECT_EQ(Session.SysopName, "JOHN DOE"); }},
      {"LF line ends, 30 lines", {}, 30, "\n", kErrInputPastEnd},
      {"COM0 without VELM_LOCAL: the caller on standard input and output", {{1, "COM0:"}}, 52, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.CommPort, 0);
         // Port 0 does not by itself mean a local session. The caller is still remote here,
         // reached through the line named "-".
         EXPECT_FALSE(Session.LocalOnly);
         EXPECT_EQ(fake::LineNameOf(0), "-");
       }},
      {"COM2", {{1, "COM2:"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.CommPort, 2); }},
      {"LOCAL", {{1, "LOCAL"}}, 52, "\r\n", 0,
       [] {
         // There is no port digit in this text, so it is read as port 0 and behaves like "COM0:".
         // The two-character line "CO" below gives port 0 as well.
         EXPECT_EQ(Session.CommPort, 0);
         EXPECT_EQ(fake::LineNameOf(0), "-");
       }},
      {"COM5 names descriptor 5", {{1, "COM5:"}}, 52, "\r\n", 0,
       [] {
         // The digit is used as a descriptor number: the line is named "fd:5" while the session
         // record holds port 1. Code that looks at CommPort alone cannot tell this from "COM1:".
         EXPECT_EQ(Session.CommPort, 1);
         EXPECT_EQ(fake::LineNameOf(1), "fd:5");
       }},
      {"dates with dashes", {{17, "01-01-1971"}, {25, "12-31-99"}, {32, "07/04/65"}, {43, "1/2/3"}}, 52,
       "\r\n", 0,
       [] {
         // Dashes become slashes and a four-digit year loses its century, so "01-01-1971" is
         // stored as "01/01/71".
         EXPECT_EQ(Session.LastCallDate, "01/01/71");
         EXPECT_EQ(Session.ExpirationDate, "12/31/99");
         EXPECT_EQ(Session.BirthDate, "07/04/65");
         EXPECT_EQ(Session.LastScanDate, "1/2/3") << "other text is kept as written";
       }},
      {"short port line", {{1, "CO"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.CommPort, 0); }},
      {"speed Y", {{5, "Y"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.PortSpeed, 19200); }},
      {"speed 38400", {{5, "38400"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.PortSpeed, 38400); }},
      {"speed 57600", {{5, "57600"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.PortSpeed, 57600); }},
      {"speed 0", {{5, "0"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.PortSpeed, 0); }},
      {"gr", {{20, "gr"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.GraphicsMode, 0); }},
      {"GR and a blank", {{20, "GR "}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.GraphicsMode, 0); }},
      {"NG", {{20, "NG"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.GraphicsMode, 0); }},
      {"expert Yes", {{22, "Yes"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.ExpertMode, 0); }},
      {"expert N", {{22, "N"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.ExpertMode, 0); }},
      {"MADONNA", {{10, "MADONNA"}}, 52, "\r\n", 0,
       [] {
         // Without a blank to split at, the whole name becomes the first name and the last name
         // stays empty.
         EXPECT_EQ(Session.FirstName, "Madonna");
         EXPECT_EQ(Session.LastName, "");
       }},
      {"SYSOP takes the sysop's name", {{10, "SYSOP"}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.FirstName, "John doe"); }},
      {"SYSOP and a NUL after the sysop's name", {{10, "SYSOP"}, {35, std::string("JANE  \0", 7)}}, 52,
       "\r\n", 0, [] { EXPECT_EQ(Session.FirstName, "Jane"); }},
      {"Sysop stays", {{10, "Sysop"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.FirstName, "Sysop"); }},
      {"name with a leading blank", {{10, " JOHN SMITH"}}, 52, "\r\n", 0,
       [] {
         // The split is made at the first blank even when that is the first character, which
         // leaves nothing for the first name. The remainder is one part, so only its first letter
         // is a capital: "John smith".
         EXPECT_EQ(Session.FirstName, "");
         EXPECT_EQ(Session.LastName, "John smith");
       }},
      {"three names", {{10, "mary ann SMITH"}}, 52, "\r\n", 0,
       [] {
         // Everything after the first blank belongs to the last name, so "ann SMITH" stays
         // together and becomes "Ann smith".
         EXPECT_EQ(Session.FirstName, "Mary");
         EXPECT_EQ(Session.LastName, "Ann smith");
       }},
      {"line 40 N", {{4, "3"}, {40, "N"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 0); }},
      {"line 40 No", {{4, "3"}, {40, "No"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 0); }},
      {"line 40 Y", {{4, "3"}, {40, "Y"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 3); }},
      {"line 40 absent", {{4, "3"}}, 39, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 3); }},
      {"GAP without DUMMYLOK.DAT", {{4, "3"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 0); },
       "GAP", false},
      {"GAP with DUMMYLOK.DAT", {{4, "3"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 3); },
       "GAP", true},
      {"gap is not GAP", {{4, "3"}}, 52, "\r\n", 0, [] { EXPECT_EQ(Session.NodeNumber, 3); }, "gap",
       false},
      {"password ending in NUL", {{14, std::string("SECRET\0", 7)}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.CallerPassword, "SECRET"); }},
      {"password blanks", {{14, "  PASS  "}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.CallerPassword, "  PASS"); }},
      {"NUL bytes inside lines", {{11, std::string("A\0B", 3)}, {19, std::string("4\0005", 3)}}, 52,
       "\r\n", 0,
       [] {
         // A NUL byte is kept inside a text field but stops a number, so the bytes 4, NUL, 5 are
         // read as 4. In the literal "4\0005" the octal escape takes three digits at most, which
         // makes the final 5 a character of its own. The explicit length of 3 keeps the bytes
         // after the NUL.
         EXPECT_EQ(Session.CallerCity, std::string("A\0B", 3));
         EXPECT_EQ(Session.MinutesAllowed, 4);
       }},
      {"numbers with blanks, signs, decimals",
       {{15, "  12abc"}, {19, "-5"}, {16, "2.5"}, {28, "3.5"}, {29, "+7"}, {21, ".4"}, {26, ""}},
       52, "\r\n", 0,
       [] {
         // Leading blanks are skipped and the number stops at the first character that cannot
         // belong to it, so "  12abc" gives 12. Fractions are rounded, "2.5" to 2 and "3.5" to 4,
         // and an empty line counts as 0.
         EXPECT_EQ(Session.SecurityLevel, 12);
         EXPECT_EQ(Session.MinutesAllowed, -5);
         EXPECT_EQ(Session.TimesOn, 2);
         EXPECT_EQ(Session.Uploads, 4);
         EXPECT_EQ(Session.Downloads, 7);
         EXPECT_EQ(Session.PageLength, 0);
         EXPECT_EQ(Session.UserRecordNumber, 0);
       }},
      {"halves round to even", {{15, "0.5"}, {19, "1.5"}, {21, "-2.5"}, {28, "2.51"}}, 52, "\r\n", 0,
       [] {
         // An exact half goes to the even neighbour: 0.5 to 0, 1.5 to 2 and -2.5 to -2. Anything
         // past the half goes to the nearer number, so 2.51 gives 3.
         EXPECT_EQ(Session.SecurityLevel, 0);
         EXPECT_EQ(Session.MinutesAllowed, 2);
         EXPECT_EQ(Session.PageLength, -2);
         EXPECT_EQ(Session.Uploads, 3);
       }},
      {"int16 at its limits", {{19, "32767"}, {21, "-32768"}, {15, "32767.4"}}, 52, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.MinutesAllowed, 32767);
         EXPECT_EQ(Session.PageLength, -32768);
         // The value is rounded before the range matters: 32767.4 becomes 32767 and fits.
         EXPECT_EQ(Session.SecurityLevel, 32767);
       }},
      {"int16 past its range is held at the ends", {{19, "32768"}, {15, "-40000"}, {46, "32768"}}, 52,
       "\r\n", 0,
       [] {
         // A number too large for its field is no error: 32768 is held at 32767 and -40000 at
         // -32768. kErrOverflow is left for text without a number, such as "x" or "-".
         EXPECT_EQ(Session.MinutesAllowed, 32767);
         EXPECT_EQ(Session.SecurityLevel, -32768);
         EXPECT_EQ(Session.MaxDailyFiles, 32767);
       }},
      {"int16 past its range by rounding", {{19, "32767.5"}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.MinutesAllowed, 32767); }},
      {"int32 field takes more", {{2, "115200"}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.BaudRate, 115200); }},
      {"int32 past its range", {{2, "2147483648"}, {16, std::string(100000, '9')}, {52, "-99999999999"}},
       52, "\r\n", 0,
       [] {
         // The 32-bit fields are held at their own limits in the same way, even for a number of
         // 100000 digits.
         EXPECT_EQ(Session.BaudRate, 2147483647);
         EXPECT_EQ(Session.TimesOn, 2147483647);
         // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an
         // int, so a minus sign in front of it would not give an int constant.
         EXPECT_EQ(Session.MessagesLeft, -2147483647 - 1);
       }},
      {"no number at all", {{21, "x"}}, 52, "\r\n", kErrOverflow},
      {"no number at all in an optional line", {{52, "-"}}, 52, "\r\n", kErrOverflow},
      {"100 KB text line", {{11, std::string(100000, 'c')}}, 52, "\r\n", 0,
       [] { EXPECT_EQ(Session.CallerCity.size(), 100000u); }},
      {"Ctrl-Z ends the file", {{36, "\x1a"}}, 52, "\r\n", 0,
       [] {
         EXPECT_EQ(Session.AliasName, "");
         EXPECT_EQ(Session.EventTime, "");
       }},
  };
  for (const DoorSysCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::vector<std::string> lines = FullDoorSys();
    // The maps count lines from 1 and the vector from 0. A number must lie between 1 and 52, since
    // the index is not checked. A replaced line beyond count is simply not written.
    for (const auto& [number, text] : c.lines) lines[static_cast<std::size_t>(number - 1)] = text;
    WriteDoorSys(lines, c.count, c.eol);
    Session.BbsType = c.bbs_type;
    if (c.dummylok) WriteFile("BBS/DUMMYLOK.DAT", "");
    // The start value is neither 0 nor 1, so the later comparison with 0 proves that ReadDoorSys
    // returned and set it.
    std::int16_t result = -1;
    EXPECT_EQ(kittest::ErrorOf([&] { result = ReadDoorSys(); }), c.error);
    // After a run-time error the read stopped part way, so the result and the record are compared
    // only for rows that expect success.
    if (c.error == 0) {
      EXPECT_EQ(result, 0);
      if (c.check != nullptr) c.check();
    }
  }
}

TEST_F(StartupTest, DoorSysFoundInAnyCase) {
  // Session.DoorSysDir stays "NODE1" for all three, so both the directory and the file name have
  // to match in any mix of cases.
  for (const char* file : {"node1/door.sys", "NODE1/Door.Sys", "Node1/DOOR.SYS"}) {
    SCOPED_TRACE(file);
    Fresh();
    WriteDoorSys(FullDoorSys(), 52, "\n", file);
    EXPECT_EQ(ReadDoorSys(), 0);
    EXPECT_EQ(Session.SysopName, "JOHN DOE");
  }
}

TEST_F(StartupTest, MissingDoorSys) {
  Session.DoorSysDir = "NODE9";
  // A missing drop file is reported by the return value 1 and not by a run-time error, which lets
  // the caller show its own message.
  EXPECT_EQ(ReadDoorSys(), 1);
  std::filesystem::create_directories("NODE9/DOOR.SYS");  // a directory is no file
  EXPECT_EQ(ReadDoorSys(), 1);
}

TEST_F(StartupTest, TrailingBackslashDoublesIt) {
  WriteDoorSys(FullDoorSys(), 52);
  // This must follow WriteDoorSys, which sets the directory without the backslash.
  Session.DoorSysDir = "NODE1\\";
  EXPECT_EQ(ReadDoorSys(), 0) << "a doubled separator is harmless";
}

TEST_F(StartupTest, RandomBytesNeverCrash) {
  // The fixed seed gives the same 200 files on every run, so a failing round number from the trace
  // can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Fresh();
    std::string bytes(static_cast<std::size_t>(random() % 4000), '\0');
    for (char& b : bytes) {
      // Mostly digits, letters and line ends, so that some files get far.
      const unsigned r = random() % 100;
      // Out of 100 draws about 20 are LF, 5 CR, 35 digits and 40 any byte at all, NUL and Ctrl-Z
      // included.
      b = r < 20 ? '\n' : r < 25 ? '\r' : r < 60 ? static_cast<char>('0' + random() % 10)
                                        : static_cast<char>(random() % 256);
    }
    WriteFile("NODE1/DOOR.SYS", bytes);
    Session.DoorSysDir = "NODE1";
    // The file exists in every round, so the return value 1 is not acceptable. Damaged content may
    // end in just two ways besides success: too few lines, or a line without a number where one is
    // needed.
    const int error = kittest::ErrorOf([] { EXPECT_EQ(ReadDoorSys(), 0); });
    EXPECT_TRUE(error == 0 || error == kErrInputPastEnd || error == kErrOverflow) << error;
  }
}

// ---------------------------------------------------------------- config file

TEST_F(StartupTest, ConfigFileThreeLines) {
  WriteFile("velm.cfg", "C:\\BBS\\NODE1\r\nignored\r\nGAP\r\nmore\r\n");
  // Blanks in front of the name are dropped before the file is looked up.
  ReadDoorConfig("   velm.cfg");
  EXPECT_EQ(Session.DoorSysDir, "C:\\BBS\\NODE1");
  EXPECT_EQ(Session.ConfigLine2, "ignored");
  EXPECT_EQ(Session.BbsType, "GAP");
  // The session counts as local from here until the drop file and the port make it remote.
  EXPECT_EQ(Session.LocalOnly, 1);
}

TEST_F(StartupTest, ConfigNameKeepsItsCaseAndStillFindsUpperCase) {
  WriteFile("Doors/velm.cfg", "NODE1\nx\nPCB\n");
  ReadDoorConfig("Doors/velm.cfg");
  EXPECT_EQ(Session.BbsType, "PCB");
  Fresh();
  WriteFile("doors/velm.cfg", "NODE2\nx\nPCB\n");
  // Here the name differs from the file in case and uses a backslash as separator, yet the
  // lower-case file is found.
  ReadDoorConfig("DOORS\\VELM.CFG");
  EXPECT_EQ(Session.DoorSysDir, "NODE2");
}

TEST_F(StartupTest, ConfigFileShort) {
  // The third line is required: two lines, one line and an empty file all raise the same error.
  for (const char* text : {"NODE1\r\nx\r\n", "", "NODE1"}) {
    SCOPED_TRACE(text);
    Fresh();
    WriteFile("velm.cfg", text);
    EXPECT_EQ(kittest::ErrorOf([] { ReadDoorConfig("velm.cfg"); }), kErrInputPastEnd);
  }
  Fresh();
  WriteFile("velm.cfg", "NODE1\nx\nGAP");  // the last line without its end counts
  ReadDoorConfig("velm.cfg");
  EXPECT_EQ(Session.BbsType, "GAP");
}

TEST_F(StartupTest, ConfigFileMissing) {
  for (const char* name : {"nosuch.cfg", "", "   "}) {
    SCOPED_TRACE(name);
    Fresh();
    // An empty or blank name is handled like the name of a file that does not exist: a message, a
    // pause, then the end of the program.
    EXPECT_TRUE(kittest::Ends([&] { ReadDoorConfig(name); }));
    EXPECT_EQ(kittest::ScreenRow(3).substr(0, 24), "Cannot find config file!");
    EXPECT_GE(Elapsed(), 2000);
    EXPECT_LE(Elapsed(), 3100);
    // No port has been opened at this point, so the message appears on the local screen only.
    EXPECT_EQ(Line(), "");
  }
}

// ---------------------------------------------------------------- StartDoorSession

class SessionStartTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // The record is put into the state ReadDoorConfig leaves behind: local, with the drop file
    // directory known. The flag gets its value 1 before it is attached.
    Session = SessionState{};
    Session.LocalOnly = 1;
    AttachLocalFlag(Session.LocalOnly);
    Session.DoorSysDir = "NODE1";
    fake::SetLineHasSpeed(true);
  }
  // Unlike the table of DoorSysCases, this writes all 52 lines and goes through the complete
  // start-up. WriteDoorSys resets the directory to NODE1, so tests of another directory call
  // StartDoorSession themselves.
  void Start(const std::map<int, std::string>& changes) {
    std::vector<std::string> lines = FullDoorSys();
    for (const auto& [number, text] : changes) lines[static_cast<std::size_t>(number - 1)] = text;
    WriteDoorSys(lines, 52);
    StartDoorSession();
  }
  static bool ScreenHas(const std::string& text) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    for (int row = 1; row <= 25; ++row) {
      if (kittest::ScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(SessionStartTest, RemoteSessionIsReady) {
  // The clock is set before the start because the start-up takes its times from it: 9:41:30 is
  // kept as "09:41".
  fake::SetClock({2026, 1, 1, 9, 41, 30});
  Start({});
  EXPECT_TRUE(fake::LineIsOpen());
  EXPECT_EQ(fake::LineSpeed(), 2400);
  // SetUp began with 1, so this shows that opening COM1 switched the session to remote.
  EXPECT_EQ(Session.LocalOnly, 0);
  EXPECT_EQ(Session.CrLf, "\r\n");
  EXPECT_EQ(Session.ExpiredText, "\r\n\r\nYour time has expired...\r\n");
  EXPECT_EQ(Session.WarnText, "\r\nYou have less than 5 minutes left!\r\n\r\n");
  EXPECT_EQ(Session.ClearScreenCode, "\x1b[2J");
  EXPECT_EQ(Session.StartClock, "09:41");
  EXPECT_EQ(Session.SessionStart, ReadClock());
  EXPECT_EQ(Session.LastClock, Session.SessionStart);
  EXPECT_EQ(Session.StatusClockOn, 1);
  // The status row shows the node, 1, and then the connect rate in brackets.
  EXPECT_EQ(kittest::Columns(24, 1, 11), " 1 ( 2400) ");
  EXPECT_TRUE(BreakIgnored());
  EXPECT_TRUE(CursorVisible(LocalScreen()));
  EXPECT_EQ(Line(), "") << "nothing went to the caller during start-up";
}

TEST_F(SessionStartTest, PortSpeeds) {
  const struct {
    const char* line5;
    std::int32_t rate;
    long programmed;  // 0: the port set-up fails
  } rows[] = {
      {"N", 2400, 2400},     {"Y", 2400, 19200}, {"38400", 2400, 38400},
      {"57600", 2400, 57600}, {"0", 2400, 0},     {"N", 14400, 0},
      {"N", 115200, 115200}, {"230400", 2400, 230400}, {"460800", 2400, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line5);
    Fresh();
    const bool ended = kittest::Ends([&] { Start({{5, row.line5}, {2, std::to_string(row.rate)}}); });
    EXPECT_EQ(ended, row.programmed == 0);
    if (row.programmed != 0) {
      EXPECT_EQ(fake::LineSpeed(), row.programmed);
    } else {
      EXPECT_TRUE(ScreenHas("Could not initialize communications port"));
      EXPECT_FALSE(fake::LineIsOpen());
      // A failed port leaves the session local, as it was before the attempt.
      EXPECT_EQ(Session.LocalOnly, 1);
      EXPECT_EQ(Elapsed(), 0) << "no pause";
    }
  }
}

TEST_F(SessionStartTest, PortNumbers) {
  const struct {
    const char* line1;
    bool com0_line;
    bool velm_local;
    bool ends;
    // The expected LocalOnly afterwards. It is 1 for a true local session and also for a start
    // that failed, so the ends column tells the two apart.
    std::int16_t local;
  } rows[] = {
      {"COM1:", false, false, false, 0}, {"COM2:", false, false, false, 0},
      {"COM3:", false, false, true, 1},  {"COM4:", false, false, true, 1},
      {"COM9:", false, false, true, 1},  {"COM0:", false, true, false, 1},
      {"COM0:", false, false, false, 0}, {"COM0:", true, false, false, 0},
      {"COM0:", true, true, false, 0},   {"LOCAL", false, true, false, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.line1) + (row.com0_line ? " with a line" : "") +
                 (row.velm_local ? " VELM_LOCAL=1" : ""));
    Fresh();
    // For port 0 a configured line comes first, even when VELM_LOCAL is 1. Without one,
    // VELM_LOCAL=1 makes the session local, and with neither the caller is remote on standard
    // input and output.
    fake::SetCom0Configured(row.com0_line);
    if (row.com0_line) fake::SetEnv("VELM_COM0", "/dev/ttyS0");
    if (row.velm_local) fake::SetEnv("VELM_LOCAL", "1");
    EXPECT_EQ(kittest::Ends([&] { Start({{1, row.line1}}); }), row.ends);
    EXPECT_EQ(Session.LocalOnly, row.local);
    EXPECT_EQ(fake::LineIsOpen(), row.local == 0);
    if (row.ends) {
      EXPECT_TRUE(ScreenHas("Could not initialize communications port"));
      EXPECT_EQ(StartUpFailureStatus(), kExitPort);
    } else if (row.local == 1) {
      // Columns 5 to 9 are where a remote session shows its rate, " 2400" for example.
      EXPECT_EQ(kittest::Columns(24, 5, 9), "Local");
    }
  }
}

TEST_F(SessionStartTest, NoLineBehindThePort) {
  // The port number itself is valid here; it is the missing line that makes the set-up fail, with
  // the same message as a bad port or speed.
  fake::SetLinePresent(false);
  EXPECT_TRUE(kittest::Ends([&] { Start({}); }));
  EXPECT_TRUE(ScreenHas("Could not initialize communications port"));
}

TEST_F(SessionStartTest, MissingDoorSysLeavesTheDoor) {
  Session.DoorSysDir = "NOWHERE";
  EXPECT_TRUE(kittest::Ends([] { StartDoorSession(); }));
  EXPECT_TRUE(ScreenHas("Could Not Read DOOR.SYS"));
  EXPECT_TRUE(ScreenHas("Thanks for visiting Velm In History!"));
  EXPECT_GE(Elapsed(), 950);
  // The drop file is read before the port is opened, so a start without one leaves the line
  // closed.
  EXPECT_FALSE(fake::LineIsOpen());
}

TEST_F(SessionStartTest, ShortDoorSysIsFatalWith62) {
  WriteDoorSys(FullDoorSys(), 30);
  // Thirty lines make ReadDoorSys raise kErrInputPastEnd. RunSession catches it, shows it as error
  // 62 and returns the fatal exit status.
  EXPECT_EQ(RunSession([](const std::string&) { StartDoorSession(); }, ""), kExitFatal);
  EXPECT_TRUE(ScreenHas("Fatal Program Error.  Error Number =  62"));
  EXPECT_GE(Elapsed(), 4000);
}

TEST_F(SessionStartTest, PasswordNeverShownUnmasked) {
  Start({{14, "HUSH"}});
  for (int page : {0, 2, 4}) {
    ShowStatus(static_cast<std::int16_t>(page));
    EXPECT_FALSE(ScreenHas("HUSH"));
  }
  // The loop ended on page 4, which is still on the screen. The mask has one star for each of the
  // four letters of "HUSH".
  EXPECT_TRUE(ScreenHas("Pwrd : ****  "));
  EXPECT_EQ(Line().find("HUSH"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- DOOR32.SYS

namespace {

// The eleven lines in order: connection type, descriptor, rate, BBS name, user record, caller's
// name, alias, security level, minutes, graphics and node.
std::vector<std::string> Door32Lines() {
  return {"2", "4", "38400", "Magicka 0.9", "1", "John Smith", "caller", "10", "238", "1", "3"};
}

}  // namespace

TEST_F(StartupTest, Door32SysCases) {
  const struct Row {
    const char* name;
    std::map<int, std::string> lines;
    std::size_t count = 11;
    const char* page_variable = nullptr;  // VELM_PAGE_LENGTH
    int error = 0;
    void (*check)() = nullptr;
  } rows[] = {
      {"a telnet caller",
       {},
       11,
       nullptr,
       0,
       [] {
         EXPECT_EQ(Session.CommPort, 1);
         EXPECT_EQ(fake::LineNameOf(1), "fd:4");
         EXPECT_FALSE(Session.LocalOnly);
         EXPECT_EQ(Session.BaudRate, 38400);
         EXPECT_EQ(Session.UserRecordNumber, 1);
         EXPECT_EQ(Session.CallerName, "John Smith");
         EXPECT_EQ(Session.FirstName, "John");
         EXPECT_EQ(Session.LastName, "Smith");
         EXPECT_EQ(Session.AliasName, "caller");
         EXPECT_EQ(Session.SecurityLevel, 10);
         EXPECT_EQ(Session.MinutesAllowed, 238);
         EXPECT_TRUE(Session.GraphicsMode);
         EXPECT_EQ(Session.NodeNumber, 3);
         // DOOR32.SYS has no page length line, so 23 is used unless VELM_PAGE_LENGTH gives
         // another.
         EXPECT_EQ(Session.PageLength, 23);
         EXPECT_TRUE(Session.Door32);
         // Fields that only DOOR.SYS supplies stay empty, so later code has to cope with a missing
         // sysop name or path.
         EXPECT_EQ(Session.SysopName, "");
         EXPECT_EQ(Session.MainPath, "");
         EXPECT_EQ(Session.LastCallDate, "");
       }},
      {"a serial caller", {{1, "1"}, {2, "7"}}, 11, nullptr, 0,
       [] { EXPECT_EQ(fake::LineNameOf(1), "fd:7"); }},
      {"comm type 0: standard input and output", {{1, "0"}}, 11, nullptr, 0,
       [] {
         EXPECT_EQ(Session.CommPort, 0);
         EXPECT_EQ(fake::LineNameOf(0), "-");
       }},
      {"plain text", {{10, "0"}}, 11, nullptr, 0, [] { EXPECT_FALSE(Session.GraphicsMode); }},
      {"Avatar, RIP and the most the caller has mean ANSI", {{10, "4"}}, 11, nullptr, 0,
       [] { EXPECT_TRUE(Session.GraphicsMode); }},
      {"VELM_PAGE_LENGTH", {}, 11, "40", 0, [] { EXPECT_EQ(Session.PageLength, 40); }},
      {"minutes past the field's range", {{9, "99999"}}, 11, nullptr, 0,
       [] { EXPECT_EQ(Session.MinutesAllowed, 32767); }},
      {"ten lines", {}, 10, nullptr, kErrInputPastEnd},
      {"no number in the node line", {{11, "one"}}, 11, nullptr, kErrOverflow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    if (row.page_variable != nullptr) fake::SetEnv("VELM_PAGE_LENGTH", row.page_variable);
    std::vector<std::string> lines = Door32Lines();
    for (const auto& [number, text] : row.lines) lines[static_cast<std::size_t>(number - 1)] = text;
    // No DOOR.SYS is written beside it, because that one would be read first.
    WriteDoorSys(lines, row.count, "\r\n", "NODE1/door32.sys");
    EXPECT_EQ(kittest::ErrorOf([] { EXPECT_EQ(ReadDoorSys(), 0); }), row.error);
    if (row.error == 0 && row.check != nullptr) row.check();
  }
}

TEST_F(StartupTest, DropFileByNameOrDirectoryWithDoorSysFirst) {
  const struct {
    const char* name;
    std::vector<const char*> files;  // in NODE1
    const char* where;               // DoorSysDir
    bool door32;                     // which one was read
  } rows[] = {
      {"both: DOOR.SYS wins", {"NODE1/DOOR.SYS", "NODE1/DOOR32.SYS"}, "NODE1", false},
      {"only door32.sys, lower case", {"NODE1/door32.sys"}, "NODE1", true},
      {"only Door32.Sys", {"NODE1/Door32.Sys"}, "NODE1", true},
      {"the drop file named itself", {"NODE1/DOOR.SYS", "NODE1/DOOR32.SYS"}, "NODE1/DOOR32.SYS", true},
      {"DOOR.SYS named itself", {"NODE1/DOOR.SYS"}, "NODE1/DOOR.SYS", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    for (const char* file : row.files) {
      const std::string name = file;
      // The test looks at the whole path, which works as long as no directory in the table has 32
      // in its name.
      const bool is32 = name.find("32") != std::string::npos;
      std::string text;
      if (is32) {
        for (const std::string& line : Door32Lines()) text += line + "\r\n";
      } else {
        for (const std::string& line : FullDoorSys()) text += line + "\r\n";
      }
      WriteFile(file, text);
    }
    // The setting may be a directory or the drop file itself. Naming DOOR32.SYS directly gets past
    // the preference for DOOR.SYS.
    Session.DoorSysDir = row.where;
    EXPECT_EQ(ReadDoorSys(), 0);
    EXPECT_EQ(Session.Door32, row.door32);
  }
}

TEST_F(SessionStartTest, Door32HandleThatIsNotOpenIsAStartUpFailure) {
  std::string text;
  for (const std::string& line : Door32Lines()) text += line + "\r\n";
  WriteFile("NODE1/DOOR32.SYS", text);
  EXPECT_TRUE(kittest::Ends([] { StartDoorSession(); }));
  EXPECT_TRUE(ScreenHas("Could not initialize communications port"));
  EXPECT_EQ(StartUpFailureStatus(), kExitPort);
  EXPECT_NE(StartUpFailureReason().find("descriptor 4 is not open"), std::string::npos)
      << StartUpFailureReason();
  Fresh();
  WriteFile("NODE1/DOOR32.SYS", text);
  // The same file now starts the session; the open descriptor is what makes the difference.
  fake::SetDescriptorOpen(4);
  EXPECT_FALSE(kittest::Ends([] { StartDoorSession(); }));
  EXPECT_TRUE(fake::LineIsOpen());
}

// What a sysop reads: the log's lines and, for a start-up failure, standard
// error unless that is the caller's line.
TEST_F(SessionStartTest, LogAndStandardError) {
  const struct {
    const char* name;
    const char* log_variable;  // nullptr: unset
    bool error_is_line;
    bool in_file;
    bool on_error;  // the log's lines on standard error
    bool reason_on_error;
  } rows[] = {
      {"default VELM.LOG", nullptr, false, true, false, true},
      {"VELM_LOG=-", "-", false, false, true, true},
      {"VELM_LOG empty", "", false, false, false, true},
      {"standard error is the caller's line", nullptr, true, true, false, false},
      {"VELM_LOG=- with standard error the caller's line", "-", true, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    // Unset and empty are different: unset logs to VELM.LOG, while an empty value writes no log at
    // all. The reason for the failure still reaches standard error in both cases.
    if (row.log_variable != nullptr) fake::SetEnv("VELM_LOG", row.log_variable);
    // When standard error is the caller's line, neither the log nor the reason may go there, even
    // with VELM_LOG set to "-".
    fake::SetStandardErrorIsLine(row.error_is_line);
    Session.DoorSysDir = "NOWHERE";
    EXPECT_EQ(RunSession([](const std::string&) { StartDoorSession(); }, ""), kExitDropFile);
    // If no log was written the stream fails to open and the text is empty, which is what the rows
    // without a file expect.
    std::ifstream in("VELM.LOG");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string err = fake::TakeStandardError();
    EXPECT_EQ(log.find("end: start-up failure: no DOOR.SYS or DOOR32.SYS in") != std::string::npos, row.in_file)
        << log;
    // The bracket in front of "end:" picks out a log line, while the plain reason is recognised by
    // its "velm:" prefix, so the two can be checked separately on the same stream.
    EXPECT_EQ(err.find("] end: start-up failure") != std::string::npos, row.on_error) << err;
    EXPECT_EQ(err.find("velm: no DOOR.SYS or DOOR32.SYS in") != std::string::npos, row.reason_on_error) << err;
    // The caller on standard output got the ending as plain text.
    const std::string out = fake::TakeStandardOutput();
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before the message.
    EXPECT_EQ(out.rfind("Could Not Read DOOR.SYS\r\n", 0), 0u) << out;
  }
}
