// What the parts of the POSIX machine tell each other: the idle wait polls
// the terminal and the line, the signal handlers restore both.
#pragma once

namespace platform::posix {

bool EndFlag();  // SIGTERM or SIGHUP has arrived
int WakeFd();    // readable once a signal asks the program to end
void RestoreAtExit();  // Shutdown runs at exit (registered once)

// The sysop's terminal.
int ConsolePollFd();              // descriptor with key bytes to wait on, or -1
void ConsoleFlush();              // writes the pending screen bytes
void ConsoleLost();               // the terminal hung up: headless from now on
void ConsoleRestoreFromSignal();  // async-signal-safe restore
void ConsoleShutdown();
void ConsoleReadAgain();
void ConsoleRedrawFromSignal();  // async-signal-safe: the screen is set up and drawn anew  // the next key read looks at the terminal at once
void ConsoleRecheck();  // tests: look at descriptors 0 and 1 again on next use

// The caller's line.
int LinePollFd();              // descriptor with caller bytes to wait on, or -1
void LineFlush();              // writes the pending line bytes
void LineLost();               // the far side has gone
void LineRestoreFromSignal();  // async-signal-safe restore of the caller's tty

}  // namespace platform::posix
