// The caller's line behind platform.h's Line operations: one backend object
// at a time (standard input and output, a tty device, a socket, the test
// machine's in-memory line), chosen when the line is opened. Inside
// platform/ only.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

class Line {
 public:
  virtual ~Line() = default;
  virtual LineKind Kind() const = 0;
  virtual bool HasSpeed() const { return false; }  // a tty device: the speed is programmed
  // True when done; else failure says why.
  virtual bool SetSpeed(long bits_per_second, std::string& failure);
  // Never waits: bytes read (0 none), or -1 when the line has gone away.
  virtual int Read(unsigned char* buf, int max) = 0;
  // Queues or sends the bytes; false when the line has gone.
  virtual bool Write(const unsigned char* bytes, int count) = 0;
  virtual bool Carrier() = 0;  // the far side is still there
  virtual bool Ring() { return false; }
  virtual void SetDtr(bool) {}
  virtual void SetRts(bool) {}
  // Sends what is still queued (bounded wait) and gives the line back.
  virtual void Close() {}
};

// The machine's backend for COMn as spec names it ("" or "-" standard input
// and output, a tty path, "fd:N"); nullptr and failure set when there is none.
std::unique_ptr<Line> OpenLineBackend(int com, const std::string& spec, std::string& failure);
// COMn has a line without any naming (the machine's default ports).
bool DefaultLine(int com);
// What LineName set for COMn; empty when nothing overrides VELM_COMn.
std::string NamedLine(int com);

}  // namespace platform
