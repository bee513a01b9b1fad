// velmlist: prints the listing of a day exactly as velmdoor builds it, for
// a daily bulletin, another system's log-on script or a web page.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "almanac/calendar.h"
#include "almanac/listing.h"
#include "device/render.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace {

// Turns the command line into one almanac listing on standard output. main settles the day against
// the system date, moves to the data directory, checks that both data files open and has the
// almanac code build the whole text in memory. The HTML form is requested as ANSI and then
// rewritten by Html, which finds its classes through the colour table. Failure messages go to
// standard error and so stay out of redirected output.
constexpr const char* kUsage =
    "usage: velmlist [MM/DD | today] [--ansi | --plain | --html] [DIR]\n"
    "\n"
    "Prints the almanac listing of a day from the data files in DIR (default:\n"
    "the working directory), byte for byte as velmdoor builds its listing file\n"
    "for that date: the weekday is taken in the current year and reminder\n"
    "ranges are judged against today, as in the door.\n"
    "\n"
    "  MM/DD    the day, as a caller types it at the door (default: today)\n"
    "  --plain  plain text, CR LF line ends (the default)\n"
    "  --ansi   with the ANSI colours that callers with graphics get\n"
    "  --html   a self-contained HTML fragment, colours as CSS classes and the\n"
    "           CP437 text as Unicode\n"
    "  --help   this text\n"
    "\n"
    "Exit status: 0 printed, 1 a data file could not be read, 2 bad arguments.\n";

enum class Form { kPlain, kAnsi, kHtml };

// The listing's colour sequences and the classes that stand for them.
struct ColourClass {
  std::string_view sequence;
  std::string_view css_class;
};
// Html compares whole sequences, so an entry must equal the listing's bytes exactly; \x1b[1;32m
// would not match the first one. Each class also needs its rule in kHtmlStyle.
constexpr ColourClass kColourClasses[] = {
    {"\x1b[0;1;32m", "velm-heading"},
    {"\x1b[0;1;31m", "velm-year"},
    {"\x1b[0;34m", "velm-separator"},
    {"\x1b[0;1;36m", "velm-text"},
};

constexpr std::string_view kHtmlStyle =
    "<style>\n"
    ".velm-listing{background:#000;color:#aaa;padding:0.5em;font-family:monospace;"
    "white-space:pre;overflow-x:auto}\n"
    ".velm-heading{color:#5f5;font-weight:bold}\n"
    ".velm-year{color:#f55;font-weight:bold}\n"
    ".velm-separator{color:#00a}\n"
    ".velm-text{color:#5ff;font-weight:bold}\n"
    "</style>\n";

// The ANSI listing as HTML: each colour opens a span of its class, text is
// escaped, CP437 becomes Unicode, CR LF becomes a line break.
std::string Html(std::string_view ansi) {
  std::string out(kHtmlStyle);
  out += "<pre class=\"velm-listing\">";
  // At most one span is open: each escape sequence closes the current one before another may
  // start, so spans never nest and one closing tag at the end is enough.
  bool in_span = false;
  for (std::size_t i = 0; i < ansi.size();) {
    const char c = ansi[i];
    if (c == '\x1b') {
      // A sequence runs from ESC through the next m: with ESC at 10 and m at 16 it is 16 + 1 - 10
      // = 7 bytes. Without an m the rest of the text is taken as the sequence and dropped.
      const std::size_t end = ansi.find('m', i);
      const std::string_view sequence =
          ansi.substr(i, end == std::string_view::npos ? ansi.size() - i : end + 1 - i);
      if (in_span) out += "</span>";
      in_span = false;
      for (const ColourClass& colour : kColourClasses) {
        if (colour.sequence == sequence) {
          out.append("<span class=\"").append(colour.css_class).append("\">");
          in_span = true;
        }
      }
      i += sequence.size();
      continue;
    }
    ++i;
    switch (c) {
      case '\r': break;
      case '\n': out += '\n'; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: {
        // Where char is signed, 0xC4 would be -60; the cast gives the CP437 lookup 196. Control
        // bytes not handled above and 0x7F go there too.
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          out.append(device::Cp437Utf8(byte));
        }
      }
    }
  }
  if (in_span) out += "</span>";
  out += "</pre>\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Form form = Form::kPlain;
  std::string date_arg = "today";
  std::string dir;
  // The first argument that is today or holds a slash is the date. A directory with a slash in it
  // therefore has to follow a date, as in 07/04 /srv/data.
  bool have_date = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--plain") {
      form = Form::kPlain;
    } else if (arg == "--ansi") {
      form = Form::kAnsi;
    } else if (arg == "--html") {
      form = Form::kHtml;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "velmlist: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else if (!have_date && (arg == "today" || arg.find('/') != std::string_view::npos)) {
      date_arg = arg;
      have_date = true;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      std::fprintf(stderr, "velmlist: too many arguments\n%s", kUsage);
      return 2;
    }
  }

  // Today as the door reads it: month, day and the full year.
  const std::string today = almanac::SystemDate();
  // Characters 2 and 5 are separators and are skipped: 07-04-2024 is read as 07, 04 and 2024.
  const auto today_month = static_cast<std::int16_t>(almanac::ReadNumber(today.substr(0, 2)));
  const auto today_day = static_cast<std::int16_t>(almanac::ReadNumber(today.substr(3, 2)));
  const auto today_year = static_cast<std::int16_t>(almanac::ReadNumber(today.substr(6, 4)));

  almanac::ListingDay day;
  if (date_arg == "today") {
    day = almanac::DayOf(today_month, today_day, today_year);
  } else if (!almanac::ReadDateInput(date_arg, today_year, day)) {
    std::fprintf(stderr,
                 "velmlist: %s is not a date the door accepts (MM/DD: month 01-12, day 01-31, "
                 "each two digits or a blank and a digit)\n",
                 date_arg.c_str());
    return 2;
  }

  // The data files are named without DIR, so the working directory has to change before they are
  // checked and read.
  if (!dir.empty() && !platform::ChangeDirectory(dir)) {
    std::fprintf(stderr, "velmlist: %s: cannot enter the directory\n", dir.c_str());
    return 2;
  }

  const almanac::DayListing listing = almanac::ListingFor(day, today_month, today_day);
  const std::string month_file = almanac::MonthFileName(day.Month);
  // Checked ahead so that the message can name the file; the catch below has only an error number.
  for (const std::string& name : {month_file, std::string("TODAY.WIT")}) {
    if (!platform::CanOpenForReading(name)) {
      std::fprintf(stderr, "velmlist: %s: missing or unreadable\n", name.c_str());
      return 1;
    }
  }
  std::string text;
  try {
    static almanac::AlmanacLists lists;
    // HTML needs the ANSI kind, since Html takes its classes from the colour sequences.
    text = almanac::ListingText(month_file, listing.Request, listing.Date,
                                form == Form::kPlain ? almanac::ListingKind::kPlain
                                                     : almanac::ListingKind::kAnsi,
                                lists);
  } catch (const platform::RunTimeError& e) {
    std::fprintf(stderr, "velmlist: reading the data files failed (error %d)\n", e.number());
    return 1;
  }
  if (form == Form::kHtml) text = Html(text);
  // fflush brings out write errors still hidden in the buffer, such as a full disk, while the exit
  // status can still report them.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "velmlist: writing the listing failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
