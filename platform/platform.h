// The machine under Velm: clock, the sysop's terminal, the caller's line,
// files and processes. Everything above this header keeps the PC's model;
// only the files behind it know about termios, descriptors and POSIX calls.
// The programs link posix.cpp, the unit tests link fake.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------- clock
struct DateTime {
  int year = 1980, month = 1, day = 1;  // local calendar date
  int hour = 0, minute = 0, second = 0;  // local time of day
};

DateTime LocalNow();          // one reading of the system clock, local time
std::int64_t MonotonicMs();   // milliseconds of a clock that never jumps
// Whole seconds since 1970 (UTC): the base of every time limit, so that a
// change to or from daylight saving moves no limit by an hour.
std::int64_t ClockSeconds();

// ---------------------------------------------------------------- waiting
// Sends what is pending to the terminal and the line, then sleeps until a
// key byte or a line byte arrives, the line goes away, a signal asks the
// program to end, or max_ms pass. Never spins.
void Idle(int max_ms);

// True once SIGTERM or SIGHUP has arrived; the session then ends as on a
// carrier loss.
bool EndRequested();

// ---------------------------------------------------------------- console
// The sysop's terminal. When standard input and output are a terminal and
// the caller is not on them, the virtual screen is drawn there.
bool ConsoleAttached();
void ConsoleWrite(std::string_view bytes);    // rendered screen bytes, buffered
int ConsoleRead(unsigned char* buf, int max);  // key bytes, never waits; 0 none
void ConsoleSuspend();  // leave raw mode and the alternate screen (shell)
void ConsoleResume();   // back to raw mode and the alternate screen
void ConsoleDetach();   // headless for the rest of the run (caller on stdio)
// True once after the terminal was resized or the program continued after
// a stop: the whole screen must be drawn again.
bool ConsoleTakeRedraw();
// After Shutdown: text on the terminal's own screen, when the program's
// screen was drawn there (never on a caller's line).
void ConsoleFarewell(std::string_view text);

// ---------------------------------------------------------------- line
// COMn (n = 0 to 4): VELM_COMn names its line: "-" standard input and
// output, a tty device's path, or "fd:N" for an inherited descriptor (a
// socket, or a tty). COM1 and COM2 default to standard input and output;
// COM0, COM3 and COM4 have a line only when named.
// Names COMn's line as VELM_COMn would, over the environment; an empty spec
// forgets the override.
void LineName(int com, std::string_view spec);
// Why the last LineOpen or LineSetSpeed failed, in words for the log and
// standard error (e.g. "descriptor 7 is not open").
std::string LineFailure();
bool LineConfigured(int com);        // COMn has a line behind it
int LineOpen(int com);               // 0 open; 1 no line (LineFailure says why)
bool LineHasSpeed();                 // a tty device: the speed is programmed
int LineSetSpeed(long bits_per_second);  // 0 done; 1 failed
void LineClose();                    // DTR and RTS stay up; a socket stays open
// Never waits: bytes read (0 none), or -1 when the line has gone away.
int LineRead(unsigned char* buf, int max);
// Queues the bytes; once more than 4 KB wait, and always before Idle
// sleeps, LineRead looks or LineClose, they are written, blocking until the
// kernel took every byte. False when the line has gone.
bool LineWrite(const unsigned char* bytes, int count);
bool LineCarrier();                  // DCD on; false once the far side left
bool LineRing();
void LineSetDtr(bool on);
void LineSetRts(bool on);
// What the open line is: a socket carries telnet unless VELM_TELNET=0.
enum class LineKind { kNone, kStdio, kDevice, kSocket };
LineKind OpenLineKind();
// Runs while a write to the line waits for the far side to take bytes
// (at least every 100 ms, and when the sysop's terminal has keys): draws
// the sysop's screen and takes the keys. True gives the line up: the
// write ends and the line counts as gone. Never throws.
using LineWaitService = bool (*)();
void SetLineWaitService(LineWaitService service);

// ---------------------------------------------------------------- watchers
// A session with a caller on a line publishes its screen for velmwatch on
// <run dir>/node<N>.sock (VELM_RUN_DIR, else RUN in the working directory;
// the folder 0700, the socket 0600, peers of another user refused). The
// protocol is in watch_protocol.h. Watchers sit in slots 0 to 7.
struct WatchSummary {
  std::string caller;
  std::int64_t started = 0;   // seconds since 1970
  int minutes_left = 0;
  std::int64_t last_key = 0;  // seconds since 1970
};
// Publishes node's socket; false when nothing is published (another live
// session holds the node, the run directory cannot be used): WatchFailure
// says why. summary answers a watcher's list request.
bool WatchPublish(int node, WatchSummary (*summary)());
std::string WatchFailure();
// Tells the watchers that the session has ended (how), drops them and
// removes the socket; safe to call more than once.
void WatchClose(std::string_view how);
unsigned WatchersAttached();  // bit n set: slot n holds a watcher; 0 nobody watches
bool WatchTakeNew(int slot);  // true once for a watcher that came into slot
bool WatchCanSend(int slot);  // room for a whole screen's drawing now
// Queues screen bytes for slot's watcher, never waiting; false when they
// did not fit (dropped: the screen must be drawn whole again).
bool WatchSend(int slot, std::string_view screen);
void WatchNotice(int slot, std::string_view line);  // a line on that watcher's own screen
// Never waits: key bytes of the watcher who types (the first to press a
// key, until it leaves); 0 none.
int WatchRead(unsigned char* buf, int max);
int WatchTypist();  // that watcher's slot, or -1

// ---------------------------------------------------------------- drives
// Drive letters (0 = A:): VELM_DRIVE_X names the Linux directory behind X:.
// A drive without it stands for the root; its letter is dropped from names.
// The directory behind drive, without trailing slashes ("" is the root);
// nothing when the drive is not mapped or there is no such drive.
std::optional<std::string> DriveDirectory(int drive);
// The drive of the working directory: the mapped drive with the deepest
// directory holding it, else the first unmapped drive from C: on.
int WorkingDrive();
// The working directory below drive's directory as a DOS path without the
// drive and the leading backslash ("" at the drive's top); nothing when
// the working directory is not on that drive.
std::optional<std::string> WorkingDirectoryOn(int drive);

// ---------------------------------------------------------------- files
// Names are DOS-style: backslashes, an optional drive (see above), any
// letter case. Each operation maps them to the Linux file (HostPath).
std::string HostPath(std::string_view dos_name);

enum OpenMode {
  kOpenRead = 0,       // existing file, read only
  kOpenWrite = 1,      // existing file, write only
  kOpenReadWrite = 2,  // existing file, read and write
  kOpenCreate = 3,     // create or empty, write only
};
// A handle (>= 1), or the negative DOS error number (-53 not found, ...).
int FileOpen(std::string_view dos_name, OpenMode mode);
int FileRead(int handle, void* buf, int count);         // bytes, or -error
int FileWrite(int handle, const void* buf, int count);  // bytes, or -error
int FileSeek(int handle, std::int64_t offset);          // 0, or -error
std::int64_t FileSize(int handle);                      // bytes, or -error
bool FileLock(int handle, std::int64_t offset, std::int64_t length);
void FileUnlock(int handle, std::int64_t offset, std::int64_t length);
void FileClose(int handle);
void CloseAllFiles();
bool CanOpenForReading(std::string_view dos_name);  // an ordinary readable file
// The last-write date in local time; false when it cannot be opened.
bool FileDate(std::string_view dos_name, int& month, int& day, int& year);
// Gives the file its new name in one step, replacing a file of that name.
int FileRename(std::string_view from, std::string_view to);  // 0, or -error
void FileRemove(std::string_view dos_name);

// ---------------------------------------------------------------- the door's reports
// Appends text to the Linux file at path in one write (created when
// missing), so that lines of several nodes never interleave. False when it
// cannot be written.
bool AppendToFile(const std::string& path, std::string_view text);
void WriteStandardError(std::string_view text);   // unbuffered, errors ignored
void WriteStandardOutput(std::string_view text);  // unbuffered, errors ignored
// True when standard error reaches the caller: it is the terminal or the
// socket of the line that spec names ("-", a tty path, "fd:N").
bool StandardErrorIsLine(std::string_view spec);

// ---------------------------------------------------------------- process
std::string GetEnv(const char* name);  // empty when unset
bool EnvSet(const char* name);         // set, even to an empty value
std::string CurrentDirectory();        // Linux path of the working directory
bool ChangeDirectory(std::string_view dos_path);
// Runs the command processor interactively on the sysop's terminal and
// waits for it; false when it cannot be started.
bool RunCommandProcessor(const std::string& program);
// Restores the terminal and the caller's tty; safe to call more than once.
void Shutdown();

}  // namespace platform
