// diaghost: the management host's command line. Loads the agent module by
// path, knows the adapters from the suite (the machine's network
// connections), and lists, describes, runs and stops tests and shows and
// clears their results through the agent's interface.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diaghost.h"
#include "diaghost_trace.h"
#include "hublink/connections.h"
#include "osl/handle.h"
#include "osl/library.h"
#include "osl/registry.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "osl/thread.h"
#include "osl/time.h"
#include "tovdiagagent.h"

namespace {

// The values are ordered by gravity: DiagHostMain keeps the largest status of a chain, so one
// usage error (2) outweighs a failed test (1), and that outweighs success (0). A new code must fit
// this order.
constexpr int kExitOk = 0;
constexpr int kExitTestFailed = 1;
constexpr int kExitError = 2;

// The agent's answer for an adapter without diagnostics (or none at all):
// it offers no tests, which is no failure of a run over every adapter.
constexpr uint32_t kNoTests = 0xFFFFFFFF;
// The only test that can be stopped.
constexpr uint32_t kConnectionTest = 36;

// Printed with fputs, so a percent sign in it needs no doubling. The raw literal ends at the first
// closing parenthesis followed directly by a double quote; the text must not contain that pair.
const char kUsage[] =
    R"(usage: diaghost [options] <command> [arguments] [then <command> [arguments]]...
       diaghost [options] shell        (commands from standard input, one a line)

Commands:
  adapters                     List the adapters: index, adapter id, connection
                               name, PCI location and ids.
  tests [ADAPTER]              List the tests each adapter offers, with their
                               names and descriptions (all adapters by default).
  run [ADAPTER] [TEST]         Run one test, or all the tests an adapter offers
                               ("all", the default), on one adapter or on all
                               ("all", the default). Shows the elapsed time while
                               a test runs, a verdict per test and a summary.
  result ADAPTER TEST          Show the stored result of a test: state,
                               progress, times and its code entries (TEST N.k
                               shows code entry k alone).
  clear ADAPTER TEST           Clear the stored result of a test.
  stop ADAPTER TEST            Ask a running test to stop (only the connection
                               test, 36, can be stopped), and say what the
                               agent answered. Commands run one after another,
                               so stop finds none running: Ctrl-C and
                               --stop-after stop a run.
  help                         This text.

ADAPTER is an adapter id, the index from "adapters", a connection name or a
PCI location ("0000:00:06.0"). TEST is a test number ("36") of the agent's
tests. Results live in the agent: show and clear them in the same run, by
chaining with "then" (also within a shell line), e.g.
  diaghost run 1 36 then result 1 36

While a test runs, Ctrl-C stops the connection test; any other test cannot
be stopped, and diaghost says so and waits for it to end. The time of each
test is the machine's clock: on the simulated machine its simulated time,
which skips ahead while every thread waits.

Options (before the command):
  --json               Print JSON lines: each command prints one JSON
                       document on one line (so "then" and shell give one
                       line per command). Usage errors still go to standard
                       error, as text.
  --agent PATH         The agent module (default: the build's DiagAgent.so).
  --stop-after SECONDS With run: ask each test to stop once it has run that
                       long (clock seconds).
  --version            The program's version.
  --help               This text.

Settings (environment variables):
  DIAG_MACHINE         sim (the default: the simulated machine) or host (this
                       host's PCI bus, read-only)
  DIAG_MACHINE_FILE    the simulated machine's description (JSON; default: the
                       built-in machine; see docs/machine.md)
  DIAG_REGISTRY        the registry's .reg file (default: the build's suite
                       installation)
  DIAG_SYSTEM_DIR      the stand-in system directory holding the driver file
  DIAG_TEMP_DIR        the temp folder (default: $TMPDIR, then /tmp)
  DIAG_SYSFS           the sysfs root host reads (default: /sys)
  DIAG_DEBUGGER        "stderr": debugger output to standard error
  DIAG_FLASH_PARTS_FILE
                       the external flash-part file (default: fparts.txt)
  DIAG_IPSEC_TEST_KEY, DIAG_MACSHIELD_TEST_KEY
                       the security tests' keys (32 hexadecimal digits)
A bad setting or machine description is reported on standard error before
anything runs.

Rights: the adapter library's driver needs an administrator, on the host
and on the simulated machine alike: root, or a process holding CAP_SYS_ADMIN
(e.g. root of a user namespace of its own: unshare -r).

Exit status: 0 when every test passed, 1 when a test failed, was refused or
stopped, an adapter's tests could not be listed, a result was not stored,
or clear or stop found nothing to clear or stop on an adapter named; 2 on a
usage error, a bad setting, missing rights or when the agent cannot be used.
An adapter without diagnostics offers no tests; that alone fails nothing.
)";

// ---- Text and JSON ----

std::string Narrow(const std::wstring& text) {
  // Hands over a bare pointer, so the text ends at its first null character.
  return CTovString::TovWideCharToMultiByte(text.c_str());
}

// Quotes and escapes a string for JSON. Bytes from 0x80 up pass through as they are, so the output
// is valid JSON text only when the input is UTF-8.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Taken as unsigned: with a signed char, bytes from 0x80 up would be negative and would pass for
  // control characters in the test against 0x20 below.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonString(const std::wstring& text) {
  return JsonString(Narrow(text));
}

// A JSON object built field by field.
class JsonObject {
 public:
  // Takes a value that is JSON already (a number, true, an array, another object) and puts it in
  // unquoted and unchecked; plain text must go through Text. Fields keep the order of the calls,
  // and a key added twice appears twice.
  JsonObject& Add(const std::string& key, const std::string& raw) {
    fields_.push_back(JsonString(key) + ":" + raw);
    return *this;
  }
  JsonObject& Text(const std::string& key, const std::string& value) {
    return Add(key, JsonString(value));
  }
  JsonObject& Text(const std::string& key, const std::wstring& value) {
    return Add(key, JsonString(value));
  }
  JsonObject& Number(const std::string& key, uint64_t value) {
    return Add(key, std::to_string(value));
  }
  // Three decimals, rounded: 1.23456 is written as 1.235.
  JsonObject& Real(const std::string& key, double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return Add(key, buf);
  }
  JsonObject& Bool(const std::string& key, bool value) {
    return Add(key, value ? "true" : "false");
  }
  // Builds the text anew from the fields at each call and changes nothing, so more fields may
  // follow. Without fields it gives {}.
  std::string Str() const {
    std::string out = "{";
    for (size_t i = 0; i < fields_.size(); i++) out += (i ? "," : "") + fields_[i];
    return out + "}";
  }

 private:
  std::vector<std::string> fields_;
};

// The items must be finished JSON, such as the Str() of an object or a JsonString; they are joined
// as they are. An empty list gives [].
std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]";
}

// Pads to eight digits, so codes line up in tables and compare as text: 36 gives 0x00000024.
std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

// The agent's own error words.
std::string AgentError(uint32_t code) {
  // Only these three codes have words; for any other the bare number is shown. The first is the
  // value of kNoTests, which the callers test for by themselves where it must not count as a
  // failure.
  const char* meaning = code == 0xFFFFFFFF   ? "no such adapter, or no diagnostics for it"
                        : code == 0x8FFF1004 ? "the adapter could not be opened or locked"
                        : code == 0x8FFF1020 ? "blocked by the adapter's manageability"
                                             : nullptr;
  std::string text = "the agent answered " + Hex32(code);
  return meaning ? text + " (" + meaning + ")" : text;
}

// Columns padded to their widest cell.
void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
  // There is one width per header cell, and print looks widths up by cell, so a row must not have
  // more cells than the header. Widths count bytes, so a name with multi-byte characters takes up
  // less room on screen than was reserved.
  std::vector<size_t> width(header.size());
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size() && i < width.size(); i++)
      width[i] = std::max(width[i], row[i].size());
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) {
      line += row[i];
      // Pads to the column's width plus a gap of two: a 4-byte cell in a column 10 wide gets 8
      // blanks. The last cell gets none, which keeps blanks off the line's end.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  };
  print(header);
  std::vector<std::string> rule;
  for (size_t w : width) rule.push_back(std::string(w, '-'));
  print(rule);
  for (const auto& row : rows) print(row);
}

std::string TimeText(const SYSTEMTIME& t) {
  // Year 0 marks a time that was not set; the result is then an empty string, in the JSON output
  // as well.
  if (t.wYear == 0) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return buf;
}

// A record's state. A test that sets no state of its own (a connection
// test that passed) leaves the initial one: the run ended all the same
// once its progress is 100.
std::string StateText(uint32_t state, uint8_t progress) {
  switch (state) {
    case kTovStateDone:
      return "done";
    case kTovStateRunError:
      return "run error";
    case kTovStateRan:
      return "ran";
    case kTovStateRefused:
      return "refused";
    case kTovStateInitial:
      return progress == 100 ? "ended, no state set by the test" : "not started";
    case kTovStateStopped:
      return "stopped";
    default:
      return "unknown";
  }
}

// A test number as the commands take it: decimal digits of a 32-bit value
// ("036" names 36); false for anything else.
bool ParseTestNumber(const std::string& text, uint32_t* number) {
  // The largest 32-bit value, 4294967295, has ten digits. The limit keeps the sum below far from
  // overflowing its 64 bits, and it counts leading zeros too, so 36 written with eleven digits is
  // refused.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still be too much: 4294967296 passes the length check and is refused here. The
  // caller's number is written only on success.
  if (value > 0xFFFFFFFFu) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// A result's id: a test number, or N.k for code entry k of test N's
// result; in its plain form ("036.01" gives "36.1").
bool ParseResultId(const std::string& text, std::string* id) {
  // Without a dot, find gives npos, and substr(0, npos) is then the whole text, so the next check
  // serves both forms.
  const size_t dot = text.find('.');
  uint32_t number = 0, entry = 0;
  if (!ParseTestNumber(text.substr(0, dot), &number)) return false;
  *id = std::to_string(number);
  if (dot == std::string::npos) return true;
  // The part after the first dot must be a number by itself: "36." fails on the empty text and
  // "36.1.2" on its second dot. The upper limit is that of a signed 32-bit value, the type of an
  // entry's number. When this fails, the id already holds the test number, so a caller must go by
  // the return value.
  if (!ParseTestNumber(text.substr(dot + 1), &entry) || entry > 0x7FFFFFFF) return false;
  *id += "." + std::to_string(entry);
  return true;
}

// Compares byte by byte. The sizes are compared first because std::equal is given no end for the
// second string and would read past a shorter one. The casts matter too: tolower is undefined for
// a negative char.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Checks a command's words before anything starts: its name, the number
// of its arguments and the form of a result id. Options belong before the
// command. False with the reason.
bool CheckCommand(const std::vector<std::string>& words, std::string* error) {
  // Needs at least one word; CheckCommands turns empty commands away before it calls this.
  const std::string& name = words[0];
  for (size_t i = 1; i < words.size(); i++) {
    // rfind with position 0 looks at the start of the word only, so this is a prefix test. It
    // covers the arguments too: no adapter or test can be given by a word that begins with two
    // hyphens.
    if (words[i].rfind("--", 0) == 0) {
      *error = "option " + words[i] + " after the command \"" + name +
               "\": options go before the command (see: diaghost --help)";
      return false;
    }
  }
  struct Form {
    const char* name;
    size_t least, most;
    const char* usage;
  };
  // The two numbers are the fewest and the most arguments, without the command's own name. Run
  // looks up the same names, so a new command needs a line here and a branch there.
  static const Form kForms[] = {
      {"adapters", 0, 0, "adapters"},          {"tests", 0, 1, "tests [ADAPTER]"},
      {"run", 0, 2, "run [ADAPTER] [TEST]"},   {"result", 2, 2, "result ADAPTER TEST"},
      {"clear", 2, 2, "clear ADAPTER TEST"},   {"stop", 2, 2, "stop ADAPTER TEST"},
      {"help", 0, 0, "help"},
  };
  const Form* form = nullptr;
  for (const Form& f : kForms)
    if (name == f.name) form = &f;
  // "shell" is absent from the table because DiagHostMain takes it only as the sole word. When it
  // turns up here, it came with other words, in a chain or inside a shell line, and gets its own
  // message.
  if (!form) {
    *error = name == "shell" ? "shell takes no arguments and no other commands"
                             : "unknown command \"" + name + "\" (see: diaghost --help)";
    return false;
  }
  const size_t arguments = words.size() - 1;
  if (arguments < form->least || arguments > form->most) {
    *error = "usage: " + std::string(form->usage);
    return false;
  }
  std::string id;
  // words[2] exists, since both commands need two arguments and the count was checked above. The
  // TEST of run and stop is not looked at here: ResolveTest judges it later, when the agent can be
  // asked.
  if ((name == "result" || name == "clear") && !ParseResultId(words[2], &id)) {
    *error = name + ": \"" + words[2] +
             "\" is not a test id (a test number N, or N.k for code entry k of its result)";
    return false;
  }
  return true;
}

// Splits words into commands at each "then".
std::vector<std::vector<std::string>> SplitCommands(const std::vector<std::string>& words) {
  // Starts with one empty command, so the result is never an empty list. "run 1 36 then result 1
  // 36" gives two commands of three words each. A "then" at the start, at the end or next to
  // another leaves an empty command in the list, which CheckCommands reports.
  std::vector<std::vector<std::string>> commands(1);
  for (const std::string& w : words) {
    if (w == "then")
      commands.emplace_back();
    else
      commands.back().push_back(w);
  }
  return commands;
}

// Checks every command of a chain; false (and the reason) for the first
// that is wrong, or an empty one.
bool CheckCommands(const std::vector<std::vector<std::string>>& commands, std::string* error) {
  // The whole chain is checked before its first command runs, so a misspelt last command does not
  // come to light only after a long test.
  for (const auto& command : commands) {
    if (command.empty()) {
      *error = "an empty command (before or after \"then\"; see: diaghost --help)";
      return false;
    }
    if (!CheckCommand(command, error)) return false;
  }
  return true;
}

// ---- The agent's trace log ----

// The agent writes its trace log, RaruVEVuvir.txt, in the suite's install
// folder (InstalledDir of the TOV2 key), or in the temp folder when it
// cannot make it there. Where a test's code entry only says "Failed", the
// lines the run traced tell what failed: the library's status of a
// hardware test, the check of the NVM integrity test that did not pass.
std::string TraceLogPath() {
  std::string folder;
  if (osl::RegReadString(osl::RegRoot::kLocalMachine, "SOFTWARE\\VELMAR\\Network_Services\\TOV2",
                         "InstalledDir", &folder) &&
      !folder.empty()) {
    const std::string path = osl::NativePath(folder + "\\RaruVEVuvir.txt");
    // Being readable now is what counts. If the log is missing or closed to this user, the path in
    // the temp folder is returned, whether or not a file exists there.
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return osl::NativePath(osl::GetTempDirectory() + "\\RaruVEVuvir.txt");
}

// Only a regular file is the log (a planted pipe would block the read).
bool IsTraceLog(const std::string& path) {
  // With an error code to fill, the call does not throw on a file system error: a missing or
  // unreachable path simply gives false.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

uint64_t TraceLogSize(const std::string& path) {
  // Size 0 for a log that does not exist yet makes TracedFailure read from the start once the run
  // has created it.
  if (!IsTraceLog(path)) return 0;
  // Opened at its end, so the read position is the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

// What the run traced since the log had the given size (from the start
// when it was emptied meanwhile) says failed. A run's own lines are a few
// kilobytes: at most the last 4 MiB are read.
std::string TracedFailure(const std::string& path, uint64_t size) {
  constexpr uint64_t kMostBytes = 4u << 20;
  if (!IsTraceLog(path)) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(0, std::ios::end);
  const uint64_t end = static_cast<uint64_t>(in.tellg());
  // With a size of 1000 before the run and 5000 now, reading starts at 1000. If the log has only
  // 300 bytes now, it was started afresh, and everything in it is read.
  uint64_t from = size <= end ? size : 0;
  // Keeps the tail: for a log that grew from 1 MiB to 10 MiB, reading starts at 6 MiB. The first
  // line may then be cut in the middle.
  if (end - from > kMostBytes) from = end - kMostBytes;
  std::string text(end - from, '\0');
  in.seekg(static_cast<std::streamoff>(from));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The log may have shrunk since its size was taken. The text is cut to what was really read, so
  // no filler zeros reach the search.
  text.resize(static_cast<size_t>(in.gcount()));
  // The agent is a module loaded into this process, so this process's id is the one to look for.
  return diaghost::FailureDetail(diaghost::TraceMessages(text, osl::GetCurrentProcessId()));
}

// ---- Results ----

struct Entry {
  // One code entry of a result. The strings are copies of its own, so an entry stays valid after
  // the agent's record has been released.
  int32_t number;
  uint32_t code;
  std::wstring name, result, message;
  bool passed;
};

// A copy of a result record, taken under the record's lock (a running
// test may still be writing it).
struct ResultCopy {
  // The defaults describe a record that was never filled in: initial state, no progress, and start
  // and end times that TimeText shows as empty.
  std::wstring name, adapter_id, category;
  uint32_t state = kTovStateInitial;
  uint8_t progress = 0;
  SYSTEMTIME start{}, end{};
  std::vector<Entry> entries;
};

// Takes no lock itself: CopyResult calls it with the parent record's lock held. Any non-zero
// result flag counts as passed.
Entry CopyEntry(const TOVDiagResult& e) {
  return {e.lSubNumber, e.ulCode, e.strName, e.strResult, e.strMessage, e.ulResultFlag != 0};
}

ResultCopy CopyResult(const TOVDiagResult& r) {
  ResultCopy c;
  // Lock and Unlock are paired by hand, so no return may be put between them. The caller must
  // still hold the record, that is, must not have called ReleaseDiagResult for it yet.
  r.Lock();
  c.name = r.strName;
  c.adapter_id = r.strAdapterId;
  c.category = r.strCategory;
  c.state = r.ulState;
  c.progress = r.ucProgress;
  c.start = r.stStart;
  c.end = r.stEnd;
  // The list may hold null pointers; they are passed over and leave no gap in the copy.
  for (const TOVDiagResult* e : r.children)
    if (e) c.entries.push_back(CopyEntry(*e));
  r.Unlock();
  return c;
}

// The order is part of the code's contract: RunTests counts verdicts in an array of five indexed
// by these values, and its summary line reads the counts by position. A value added or moved here
// needs both changed.
enum class Verdict { kPassed, kFailed, kRefused, kStopped, kError };

// These words are also the keys of the JSON summary, so a change here changes that output for its
// readers.
const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kPassed:
      return "passed";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kRefused:
      return "refused";
    case Verdict::kStopped:
      return "stopped";
    case Verdict::kError:
      return "error";
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new verdict is left out.
  return "error";
}

// Judges a run from its stored result first and from the agent's answer last. The order of the
// checks decides: a stopped test is "stopped" even if it left failed entries, and a failed entry
// gives "failed" even if the agent also answered with an error.
Verdict VerdictOf(const TOV_RESULT& run, const ResultCopy* result) {
  if (!result) return Verdict::kError;
  if (result->state == kTovStateStopped) return Verdict::kStopped;
  bool any_failed = false;
  for (const Entry& e : result->entries) any_failed = any_failed || !e.passed;
  // The refused state alone is not enough. A refused record whose entries all passed goes on to
  // the checks below and, with error code 0, counts as passed; one with no entries or with a
  // failed entry is refused.
  if (result->state == kTovStateRefused && (result->entries.empty() || any_failed))
    return Verdict::kRefused;
  if (any_failed) return Verdict::kFailed;
  // Nothing failed, but that proves a pass only if the agent reported no error and at least one
  // entry says so. A result without entries is an error.
  if (run.ulErrCode != 0 || result->entries.empty()) return Verdict::kError;
  return Verdict::kPassed;
}

std::string EntryJson(const Entry& e) {
  // The code goes out as hexadecimal text, the form the tables use, while the entry's number stays
  // a JSON number.
  return JsonObject()
      .Number("number", static_cast<uint64_t>(static_cast<int64_t>(e.number)))
      .Text("code", Hex32(e.code))
      .Text("name", e.name)
      .Text("result", e.result)
      .Text("message", e.message)
      .Bool("passed", e.passed)
      .Str();
}

// Used both for the result command and inside each run of the run command, so the two have the
// same shape.
std::string ResultJson(const ResultCopy& r, const std::string& detail) {
  std::vector<std::string> entries;
  for (const Entry& e : r.entries) entries.push_back(EntryJson(e));
  JsonObject doc;
  doc.Text("adapter", r.adapter_id)
      .Text("name", r.name)
      .Text("category", r.category)
      .Number("state", r.state)
      .Text("state_text", StateText(r.state, r.progress))
      .Number("progress", r.progress)
      .Text("start", TimeText(r.start))
      .Text("end", TimeText(r.end))
      .Add("entries", JsonArray(entries));
  // The key is left out when the trace told nothing, so a reader must treat it as optional.
  if (!detail.empty()) doc.Text("detail", detail);
  return doc.Str();
}

// ---- Ctrl-C ----

// SIGINT is blocked in the thread that runs the tests and in every thread
// it starts, so a press never cuts a test's own waits short (an echo wait
// ended early lets the connection test pass before it looks at its stop
// flag). The handler runs on the interrupt thread, the one thread that
// takes the signal, and tells it through a pipe; it passes the press on at
// once.
// The pipe is made once and kept for the process's life, so a handler
// still running on another thread never writes to a descriptor closed (and
// perhaps reused) meanwhile; its write end never blocks.
int g_interrupt_read = -1;
// Atomic because the signal handler reads it, possibly on another thread than the one that made
// the pipe. It stays -1 until the pipe exists.
std::atomic<int> g_interrupt_write{-1};

bool MakeInterruptPipe() {
  // A static local is set up once, even if several threads get here together. The outcome is
  // remembered as well: after a failure, later calls return false without another try.
  static const bool made = [] {
    int fds[2];
    // Close-on-exec keeps a program started from this process from inheriting the pipe's ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Both ends are stored before this returns true, and the handler is installed only after that,
    // so it does not run with a missing descriptor.
    g_interrupt_read = fds[0];
    g_interrupt_write.store(fds[1]);
    return true;
  }();
  return made;
}

// Runs as a signal handler, so it may only use calls allowed there: write is one, while locks,
// printf and memory allocation are not. If the pipe is full, the write fails at once and this
// press is dropped; the ones queued before it are still delivered.
void OnInterrupt(int) {
  // The signal can arrive between a failed call and the code that reads its errno, so the value is
  // put back before returning.
  const int saved = errno;
  const char press = 'i';
  (void)!::write(g_interrupt_write.load(std::memory_order_acquire), &press, 1);
  errno = saved;
}

// ---- The host ----

class Host {
 public:
  // Only stores the options. Loading the agent is left to Start, so help works without an agent,
  // rights or a valid machine.
  Host(bool json, std::string agent_path, double stop_after)
      : json_(json), agent_path_(std::move(agent_path)), stop_after_(stop_after) {}
  ~Host() {
    if (module_) {
      // The agent object was made inside the module, so it is given back through the module's own
      // entry point rather than deleted here.
      auto free_agent = reinterpret_cast<TovFreeDiagAgentFn>(
          osl::GetProcAddress(module_, kTovFreeDiagAgentEntry));
      if (free_agent) free_agent(agent_);
      // The module stays loaded until the process ends: its agent object's
      // end stops the adapter stack after the host is done with it.
    }
  }

  // Checks the settings and the rights, loads the module and obtains the
  // agent (once); prints why when it cannot.
  bool Start();
  // Runs one checked command.
  int Run(const std::vector<std::string>& args);
  // A Ctrl-C press (on the interrupt thread).
  void OnPress();

 private:
  // All that is known of one finished run, gathered by RunOne and printed by RunTests. A null
  // result means the agent gave no stored record; the verdict is then an error.
  struct RunRecord {
    hublink::Connection adapter;
    std::wstring test_id;
    std::wstring test_name;
    TOV_RESULT run{};
    std::unique_ptr<ResultCopy> result;
    std::string detail;  // what the trace says failed
    double seconds = 0;
    Verdict verdict = Verdict::kError;
  };
  // The run under way, for Ctrl-C and the monitor. Guarded by run_mu_.
  struct CurrentRun {
    // RunOne fills the first five members by position, so their order matters. The last three
    // drive the messages: stop_requested makes the monitor repeat the request, and
    // told_unstoppable limits the "cannot be stopped" line to one per run, whether Ctrl-C or the
    // time limit came first.
    bool active = false;
    std::wstring adapter_id;
    std::wstring test_id;
    std::string label;
    bool stoppable = false;
    bool stop_requested = false;
    bool told_unstoppable = false;
  };

  bool ResolveAdapters(const std::string& which, std::vector<hublink::Connection>* out);
  // The test id of a test the agent has, for a run or a stop; a usage error
  // naming the adapter's tests otherwise.
  bool ResolveTest(const hublink::Connection& adapter, const std::string& test,
                   std::wstring* id, std::wstring* name);
  std::string OfferedText(const hublink::Connection& adapter);
  int Adapters();
  int Tests(const std::string& which);
  int RunTests(const std::string& which, const std::string& test);
  int Result(const std::string& which, const std::string& test);
  int Clear(const std::string& which, const std::string& test);
  int Stop(const std::string& which, const std::string& test);
  // The tests the adapter offers; false (and a message) when it offers none.
  bool Offered(const hublink::Connection& adapter, std::vector<std::unique_ptr<DiagTest>>* out,
               TOV_RESULT* result);
  RunRecord RunOne(const hublink::Connection& adapter, const std::wstring& test_id,
                   const std::wstring& test_name);
  // Asks the agent to stop the current run; says so the first time.
  void RequestStopLocked();
  // An error of a command that ran: JSON with --json, else a line on
  // standard error.
  void Error(const std::string& text) {
    // With --json the error goes to standard output as the command's one document, so a reader
    // still finds one line per command.
    if (json_)
      std::printf("%s\n", JsonObject().Text("error", text).Str().c_str());
    else
      std::fprintf(stderr, "diaghost: %s\n", text.c_str());
  }
  // A usage error: always one line on standard error.
  int UsageError(const std::string& text) {
    // Returns the exit status, so that a command can print and leave in one statement.
    std::fprintf(stderr, "diaghost: %s\n", text.c_str());
    return kExitError;
  }

  bool json_;
  std::string agent_path_;
  double stop_after_;
  bool started_ = false;
  // Set once starting has failed. Later calls of Start then fail at once, without a second try or
  // a repeated message.
  bool start_failed_ = false;
  osl::Module module_ = nullptr;
  CTovDiagAgentIntf* agent_ = nullptr;
  uint32_t client_id_ = 1;  // the run context's client id
  // Guards current_ and nothing else. It must not be held while a test runs, or neither the
  // monitor nor Ctrl-C could ask for a stop.
  std::mutex run_mu_;
  CurrentRun current_;
  // What the trace said failed, by adapter id and test number, for result.
  std::map<std::pair<std::wstring, uint32_t>, std::string> details_;
};

bool Host::Start() {
  // Run calls this before each command except help; after the first success it costs nothing.
  if (started_) return true;
  if (start_failed_) return false;
  // Set before the checks and taken back only at the very end, so each early return below leaves
  // the failure on record.
  start_failed_ = true;
  std::string error;
  if (!osl::CheckMachine(&error)) {
    // One line, whatever bytes of the file the message quotes.
    for (char& c : error)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(stderr, "diaghost: %s\n", error.c_str());
    return false;
  }
  // Checked before the module is loaded, so that missing rights are named as such and not met
  // later as an unexplained failure of the agent.
  if (!osl::IsTokenMemberOfAdministrators()) {
    std::fprintf(stderr,
                 "diaghost: the adapter library's driver needs an administrator: run as root "
                 "or with CAP_SYS_ADMIN (this user has neither)\n");
    return false;
  }
  module_ = osl::LoadLibrary(agent_path_);
  if (!module_) {
    std::fprintf(stderr, "diaghost: cannot load the agent module %s\n", agent_path_.c_str());
    return false;
  }
  auto get_agent =
      reinterpret_cast<TovGetDiagAgentFn>(osl::GetProcAddress(module_, kTovGetDiagAgentEntry));
  // A module without the entry point ends the same way as an agent that gives no object: agent_ is
  // null and the next check reports it.
  agent_ = get_agent ? get_agent() : nullptr;
  if (!agent_) {
    std::fprintf(stderr,
                 "diaghost: the agent did not start (is the suite's core agent installed?)\n");
    return false;
  }
  start_failed_ = false;
  started_ = true;
  return true;
}

// Turns an ADAPTER word into connections. On success it gives one adapter, or all of them for an
// empty word or "all", which may be none on a machine without adapters; on failure the message is
// already printed.
bool Host::ResolveAdapters(const std::string& which, std::vector<hublink::Connection>* out) {
  // The list is taken afresh for each command, so an index refers to the adapters as they are now.
  std::vector<hublink::Connection> all = hublink::ListConnections();
  if (which.empty() || which == "all") {
    *out = all;
    return true;
  }
  uint32_t index = 0;
  // Indexes start at 1, as the adapters command prints them, and are tried before names. With
  // three adapters, "2" is the second one even if another connection is called "2", while "7" is
  // out of range and goes on to the comparison with ids, names and locations.
  if (ParseTestNumber(which, &index) && index >= 1 && index <= all.size()) {
    out->push_back(all[index - 1]);
    return true;
  }
  CTovString wide = CTovString::TovMultiByteToWideChar(which.c_str());
  // The first match wins, so of two connections with the same name only the first can be reached
  // by it; the second needs its index, id or location.
  for (const hublink::Connection& c : all) {
    if (wide.CompareI(c.adapter_id.c_str()) || wide.CompareI(c.name.c_str()) ||
        EqualNoCase(which, c.Location())) {
      out->push_back(c);
      return true;
    }
  }
  UsageError("no adapter \"" + which + "\" (see: diaghost adapters)");
  return false;
}

// Words for ResolveTest's error message. It asks the agent again, which happens only once a test
// has turned out to be wrong.
std::string Host::OfferedText(const hublink::Connection& adapter) {
  std::vector<std::unique_ptr<DiagTest>> offered;
  TOV_RESULT r;
  if (!Offered(adapter, &offered, &r))
    return r.ulErrCode == kNoTests ? "it offers none" : "its tests: " + AgentError(r.ulErrCode);
  std::string text = "its tests: ";
  for (size_t i = 0; i < offered.size(); i++)
    text += (i ? ", " : "") + Narrow(offered[i]->strTestId);
  return text;
}

bool Host::ResolveTest(const hublink::Connection& adapter, const std::string& test,
                       std::wstring* id, std::wstring* name) {
  uint32_t number = 0;
  if (ParseTestNumber(test, &number)) {
    // The id is rebuilt from the number, so "036" reaches the agent as "36", and the runs, the
    // stored results and the messages use one spelling.
    const CTovString wide = CTovString::TovMultiByteToWideChar(std::to_string(number).c_str());
    DiagTest description;
    // The call's own answer is not looked at. A non-zero test number in the filled description is
    // the sign that the agent has the test.
    agent_->GetDiagnostic(adapter.adapter_id, wide, &description, &client_id_);
    if (description.usTestId != 0) {
      *id = wide;
      *name = description.strName;
      return true;
    }
  }
  UsageError("no test \"" + test + "\" on " + Narrow(adapter.name) + " (" + OfferedText(adapter) +
             "; see: diaghost tests " + adapter.Location() + ")");
  return false;
}

int Host::Adapters() {
  std::vector<hublink::Connection> all = hublink::ListConnections();
  if (json_) {
    std::vector<std::string> items;
    // The index is one more than the position in the list, which is what ResolveAdapters undoes.
    // Both must see the connections in the same order.
    for (size_t i = 0; i < all.size(); i++) {
      const hublink::Connection& c = all[i];
      char ids[64];
      std::snprintf(ids, sizeof ids, "%04X:%04X", c.vendor_id, c.device_id);
      char subsystem[64];
      std::snprintf(subsystem, sizeof subsystem, "%04X:%04X", c.subsystem_vendor_id,
                    c.subsystem_id);
      items.push_back(JsonObject()
                          .Number("index", i + 1)
                          .Text("id", c.adapter_id)
                          .Text("name", c.name)
                          .Text("location", c.Location())
                          .Text("pci_id", ids)
                          .Text("subsystem", subsystem)
                          .Str());
    }
    std::printf("%s\n", JsonObject().Add("adapters", JsonArray(items)).Str().c_str());
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < all.size(); i++) {
    const hublink::Connection& c = all[i];
    char ids[64];
    // The table puts both id pairs in one cell, device first and subsystem second, with four
    // hexadecimal digits each; the JSON output above has a field for each pair.
    std::snprintf(ids, sizeof ids, "%04X:%04X %04X:%04X", c.vendor_id, c.device_id,
                  c.subsystem_vendor_id, c.subsystem_id);
    rows.push_back(
        {std::to_string(i + 1), Narrow(c.adapter_id), Narrow(c.name), c.Location(), ids});
  }
  PrintTable({"#", "Adapter id", "Connection", "Location", "PCI ids"}, rows);
  return kExitOk;
}

bool Host::Offered(const hublink::Connection& adapter, std::vector<std::unique_ptr<DiagTest>>* out,
                   TOV_RESULT* result) {
  CTovPointerArray<DiagTest*> list;
  *result = agent_->EnumerateDiagnostics(adapter.adapter_id, &list, &client_id_);
  // The agent fills the list with bare pointers, and each one passes to a unique_ptr of the
  // caller. Clearing the slot and then the list leaves a single owner, so no test is freed twice.
  // This is done whatever the answer was, so a list filled in part is not lost.
  for (DiagTest*& t : list) {
    out->emplace_back(t);
    t = nullptr;
  }
  list.clear();
  return result->ulErrCode == 0;
}

int Host::Tests(const std::string& which) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  int status = kExitOk;
  std::vector<std::string> items;
  std::vector<std::vector<std::string>> rows;
  for (const hublink::Connection& a : adapters) {
    std::vector<std::unique_ptr<DiagTest>> tests;
    TOV_RESULT r;
    bool ok = Offered(a, &tests, &r);
    // An adapter without diagnostics leaves the status alone; any other error makes it 1. Either
    // way the loop goes on, and the other adapters are still listed.
    if (!ok && r.ulErrCode != kNoTests) status = kExitTestFailed;
    std::vector<std::string> test_items;
    for (const auto& t : tests) {
      test_items.push_back(JsonObject()
                               .Text("id", t->strTestId)
                               .Number("number", t->usTestId)
                               .Number("group", t->usGroupId)
                               .Text("name", t->strName)
                               .Text("description", t->strDescription)
                               .Str());
      rows.push_back(
          {Narrow(a.name), Narrow(t->strTestId), Narrow(t->strName), Narrow(t->strDescription)});
    }
    // A row in place of the tests keeps the adapter visible in the table. In JSON the same adapter
    // has an empty tests array and an error field.
    if (!ok) rows.push_back({Narrow(a.name), "-", "(no tests)", AgentError(r.ulErrCode)});
    JsonObject item;
    item.Text("adapter", a.adapter_id).Text("name", a.name).Add("tests", JsonArray(test_items));
    if (!ok) item.Text("error", Hex32(r.ulErrCode));
    items.push_back(item.Str());
  }
  if (json_)
    std::printf("%s\n", JsonObject().Add("adapters", JsonArray(items)).Str().c_str());
  else
    PrintTable({"Adapter", "Test", "Name", "Description"}, rows);
  return status;
}

void Host::RequestStopLocked() {
  // The caller must hold run_mu_. RunOne needs that lock to clear current_, so a run's entry
  // cannot vanish while the request is being made, and the request cannot hit the run after it.
  agent_->StopDiagnostics(current_.adapter_id, current_.test_id, &client_id_);
  if (!current_.stop_requested)
    std::fprintf(stderr, "\ndiaghost: stopping %s\n", current_.label.c_str());
  current_.stop_requested = true;
}

void Host::OnPress() {
  std::lock_guard<std::mutex> lock(run_mu_);
  // Between runs, for example at the shell's prompt, a press has no effect.
  if (!current_.active) return;
  if (current_.stoppable) {
    // Each press sends a new request, though the message appears only for the first.
    RequestStopLocked();
  } else if (!current_.told_unstoppable) {
    std::fprintf(stderr, "\ndiaghost: test %s cannot be stopped; waiting for it to end\n",
                 Narrow(current_.test_id).c_str());
    current_.told_unstoppable = true;
  }
}

Host::RunRecord Host::RunOne(const hublink::Connection& adapter, const std::wstring& test_id,
                             const std::wstring& test_name) {
  RunRecord rec;
  rec.adapter = adapter;
  rec.test_id = test_id;
  rec.test_name = test_name;
  // The id is decimal text, so this gives back its number. It decides whether the run can be
  // stopped and is the key under which the trace detail is kept.
  const uint32_t number = static_cast<uint32_t>(std::wcstoul(test_id.c_str(), nullptr, 10));
  // The running line is drawn with carriage returns, which make sense only on a terminal. With
  // standard error sent to a file, or with --json, it is left out.
  const bool show_progress = !json_ && isatty(STDERR_FILENO);
  const std::string label =
      Narrow(test_id) + " " + Narrow(test_name) + " on " + Narrow(adapter.name);
  {
    // The run is made known before the monitor and the test start, so a press in the first moment
    // already finds it. The braces release the lock before the long call below.
    std::lock_guard<std::mutex> lock(run_mu_);
    current_ = CurrentRun{true, adapter.adapter_id, test_id, label, number == kConnectionTest};
  }

  // The monitor: shows the elapsed time, asks for the stop after
  // --stop-after, and asks again at every tick once a stop was asked for (a
  // request that comes before the run has started is forgotten when it
  // starts). On a thread of its own: the run blocks this one.
  std::atomic<bool> done{false};
  // This counter belongs to the machine's clock, so the seconds shown, the seconds recorded and
  // the limit of --stop-after all follow simulated time on the simulated machine.
  const uint64_t start = osl::QueryPerformanceCounter();
  const double frequency = static_cast<double>(osl::QueryPerformanceFrequency());
  auto seconds = [start, frequency] {
    return static_cast<double>(osl::QueryPerformanceCounter() - start) / frequency;
  };
  // Captures this function's local variables by reference. RunOne must therefore wait for the
  // monitor thread before it returns, as it does below.
  auto watch = [&] {
    while (!done.load()) {
      osl::Sleep(100);
      // The run may have ended during the sleep. Without this second look, a stop could be
      // requested for a test that is already over.
      if (done.load()) break;
      std::lock_guard<std::mutex> lock(run_mu_);
      // The limit is checked once per tick of 100 ms, so a limit of 2 s is acted on at the first
      // tick at or after 2 s. Zero, the default, means no limit.
      if (stop_after_ > 0 && seconds() >= stop_after_) {
        if (current_.stoppable) {
          if (!current_.stop_requested) RequestStopLocked();
        } else if (!current_.told_unstoppable) {
          std::fprintf(stderr, "\ndiaghost: test %s cannot be stopped; waiting for it to end\n",
                       Narrow(test_id).c_str());
          current_.told_unstoppable = true;
        }
      }
      // Also true right after the first request above, so the agent is then asked twice in the
      // same tick. From then on it is asked once per tick until the run ends.
      if (current_.stop_requested) RequestStopLocked();
      if (show_progress) {
        std::fprintf(stderr, "\r  running %s ... %.1f s ", label.c_str(), seconds());
        std::fflush(stderr);
      }
    }
  };
  // A lambda without captures can serve as a plain thread function; the one that does the work is
  // reached through the context pointer.
  auto watch_routine = [](void* context) -> uint32_t {
    (*static_cast<decltype(watch)*>(context))();
    return 0;
  };
  const std::string trace = TraceLogPath();
  // Must be taken before the test runs. What the log holds up to here belongs to earlier runs and
  // must not explain a failure of this one.
  const uint64_t traced = TraceLogSize(trace);
  const osl::Handle monitor = osl::CreateThread(watch_routine, &watch, nullptr);
  if (monitor == osl::kNullHandle)
    std::fprintf(stderr, "diaghost: cannot start the monitor; %s runs unwatched\n", label.c_str());
  // Blocks until the test has ended, with run_mu_ free. If the monitor could not be started, the
  // test still runs, but --stop-after has no effect and a press sends its request once.
  rec.run = agent_->RunDiagnostics(adapter.adapter_id, test_id, &client_id_);
  // Read before the wait for the monitor, so the rest of its last tick is not added to the test's
  // time.
  rec.seconds = seconds();
  // Must come before the wait below: the monitor's loop ends only on this flag.
  done.store(true);
  if (monitor != osl::kNullHandle) {
    osl::WaitForThread(monitor, osl::kInfinite);  // a clock wait
    osl::CloseHandle(monitor);
  }
  {
    // Cleared after the monitor has ended, so the monitor never works on an empty entry. From here
    // on OnPress ignores Ctrl-C.
    std::lock_guard<std::mutex> lock(run_mu_);
    current_ = CurrentRun{};
  }
  // Returns to the start of the line and erases it, so that the next output does not land behind
  // the running time.
  if (show_progress) std::fprintf(stderr, "\r\033[K");

  TOVDiagResult* stored = nullptr;
  // The record belongs to the agent. It is copied and released at once, and the pointer must not
  // be used afterwards. If there is none, rec.result stays null.
  if (agent_->GetDiagResult(adapter.adapter_id, test_id, &stored, 0).ulErrCode == 0 && stored) {
    rec.result = std::make_unique<ResultCopy>(CopyResult(*stored));
    agent_->ReleaseDiagResult(adapter.adapter_id, test_id, &stored);
  }
  rec.verdict = VerdictOf(rec.run, rec.result.get());
  // The log is read only for these two verdicts; for a pass, a stop or an error the detail stays
  // empty.
  if (rec.verdict == Verdict::kFailed || rec.verdict == Verdict::kRefused)
    rec.detail = TracedFailure(trace, traced);
  // An empty detail removes the old one. Otherwise the result command would show why an earlier
  // run failed next to a later run that passed.
  if (rec.detail.empty())
    details_.erase({adapter.adapter_id, number});
  else
    details_[{adapter.adapter_id, number}] = rec.detail;
  return rec;
}

int Host::RunTests(const std::string& which, const std::string& test) {
  // Real time, measured apart from the tests' own clock: a simulated test may report many seconds
  // while this shows a fraction of one.
  const auto wall_start = std::chrono::steady_clock::now();
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  // A named test must be one of the agent's on every adapter, before any
  // runs.
  std::vector<std::pair<std::wstring, std::wstring>> named;  // id, name per adapter
  // All adapters are resolved first. If one of them lacks the test, the command ends with a usage
  // error before anything has run. Afterwards named[i] belongs to adapters[i], which the loop
  // below relies on.
  if (!test.empty() && test != "all") {
    for (const hublink::Connection& a : adapters) {
      std::wstring id, name;
      if (!ResolveTest(a, test, &id, &name)) return kExitError;
      named.emplace_back(id, name);
    }
  }
  std::vector<RunRecord> records;
  std::vector<std::string> errors;   // adapters whose tests could not be listed
  std::vector<std::string> skipped;  // adapters that offer no tests
  for (size_t i = 0; i < adapters.size(); i++) {
    const hublink::Connection& a = adapters[i];
    std::vector<std::pair<std::wstring, std::wstring>> tests;  // id, name
    // Empty means that no single test was named, so each adapter is asked what it offers.
    if (named.empty()) {
      std::vector<std::unique_ptr<DiagTest>> offered;
      TOV_RESULT r;
      if (!Offered(a, &offered, &r)) {
        (r.ulErrCode == kNoTests ? skipped : errors)
            .push_back(JsonObject()
                           .Text("adapter", a.adapter_id)
                           .Text("name", a.name)
                           .Text("error", Hex32(r.ulErrCode))
                           .Str());
        if (!json_)
          std::printf("%s: no tests offered: %s\n", Narrow(a.name).c_str(),
                      AgentError(r.ulErrCode).c_str());
        continue;
      }
      // Ids and names are copied as strings because the offered descriptions are destroyed at the
      // end of this block, before the tests run.
      for (const auto& t : offered) tests.emplace_back(t->strTestId, t->strName);
    } else {
      tests.push_back(named[i]);
    }
    // Tests run strictly one after another, adapter by adapter, because there is only one current_
    // for the monitor and Ctrl-C.
    for (const auto& [id, name] : tests) records.push_back(RunOne(a, id, name));
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  // Skipped adapters do not count. A run in which no adapter offers a test therefore ends with
  // status 0.
  int status = errors.empty() ? kExitOk : kExitTestFailed;
  size_t counts[5] = {};
  for (const RunRecord& r : records) {
    counts[static_cast<int>(r.verdict)]++;
    if (r.verdict != Verdict::kPassed) status = kExitTestFailed;
  }
  if (json_) {
    std::vector<std::string> items;
    for (const RunRecord& r : records) {
      JsonObject item;
      item.Text("adapter", r.adapter.adapter_id)
          .Text("adapter_name", r.adapter.name)
          .Text("test", r.test_id)
          .Text("name", r.test_name)
          .Text("verdict", VerdictText(r.verdict))
          .Text("error", Hex32(r.run.ulErrCode))
          .Real("seconds", r.seconds);
      // Without a stored record the field is missing altogether, and the verdict and error fields
      // tell what happened.
      if (r.result) item.Add("result", ResultJson(*r.result, r.detail));
      items.push_back(item.Str());
    }
    JsonObject summary;
    summary.Number("tests", records.size());
    // Each verdict is listed, also with a count of 0, so a reader finds the same keys in every
    // summary.
    for (Verdict v : {Verdict::kPassed, Verdict::kFailed, Verdict::kRefused, Verdict::kStopped,
                      Verdict::kError})
      summary.Number(VerdictText(v), counts[static_cast<int>(v)]);
    summary.Real("wall_seconds", wall);
    std::printf("%s\n", JsonObject()
                            .Add("runs", JsonArray(items))
                            .Add("errors", JsonArray(errors))
                            .Add("skipped", JsonArray(skipped))
                            .Add("summary", summary.Str())
                            .Str()
                            .c_str());
    return status;
  }
  std::vector<std::vector<std::string>> rows;
  for (const RunRecord& r : records) {
    std::string message;
    if (r.result) {
      // The first failed entry tells most; else the first entry.
      const Entry* shown = nullptr;
      for (const Entry& e : r.result->entries)
        if (!e.passed && !shown) shown = &e;
      if (!shown && !r.result->entries.empty()) shown = &r.result->entries.front();
      if (shown) message = Narrow(shown->message);
    }
    // The trace's detail follows the agent's own words: "Failed" with the detail "link down" gives
    // "Failed: link down".
    if (!r.detail.empty()) message += (message.empty() ? "" : ": ") + r.detail;
    // The fallbacks go from exact to vague: first the entry's message and the detail, then the
    // agent's error code, and last a general sentence for a run that left nothing at all.
    if (message.empty() && r.run.ulErrCode != 0) message = AgentError(r.run.ulErrCode);
    if (message.empty() && r.verdict == Verdict::kError) message = "the test gave no outcome";
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f s", r.seconds);
    rows.push_back({Narrow(r.adapter.name), Narrow(r.test_id), Narrow(r.test_name),
                    VerdictText(r.verdict), secs, message});
  }
  // Nothing ran, so there is no table or summary; the lines about adapters without tests have been
  // printed already.
  if (rows.empty()) return status;
  // The time of a test is the machine's clock: on the simulated machine the
  // simulated time, which skips ahead while every thread waits.
  const bool simulated = !osl::MachineSharedWithOtherProcesses();
  PrintTable({"Adapter", "Test", "Name", "Verdict", simulated ? "Sim time" : "Time", "Message"},
             rows);
  // Builds a line such as "3 tests: 2 passed, 1 failed, 0 refused; 0.4 s of wall time". Stopped
  // tests and errors are mentioned only when there are any.
  std::string line = std::to_string(records.size()) + (records.size() == 1 ? " test: " : " tests: ");
  line += std::to_string(counts[0]) + " passed, " + std::to_string(counts[1]) + " failed, " +
          std::to_string(counts[2]) + " refused";
  if (counts[3]) line += ", " + std::to_string(counts[3]) + " stopped";
  if (counts[4]) line += ", " + std::to_string(counts[4]) + (counts[4] == 1 ? " error" : " errors");
  char tail[64];
  std::snprintf(tail, sizeof tail, "; %.1f s of wall time", wall);
  std::printf("%s%s\n", line.c_str(), tail);
  return status;
}

int Host::Result(const std::string& which, const std::string& test) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  // Counts what the word stood for, so "all" is accepted on a machine with a single adapter and
  // refused with two.
  if (adapters.size() != 1) return UsageError("result needs one adapter");
  const hublink::Connection& a = adapters.front();
  std::string text_id;
  // Called for its plain form of the id: "036.01" becomes "36.1" and so matches the way runs are
  // stored.
  ParseResultId(test, &text_id);  // checked before the run
  CTovString id = CTovString::TovMultiByteToWideChar(text_id.c_str());
  TOVDiagResult* record = nullptr;
  TOV_RESULT r = agent_->GetDiagResult(a.adapter_id, id, &record, 0);
  if (r.ulErrCode != 0 || !record) {
    const size_t dot = text_id.find('.');
    TOVDiagResult* whole = nullptr;
    if (dot != std::string::npos &&
        agent_->GetDiagResult(a.adapter_id,
                              CTovString::TovMultiByteToWideChar(text_id.substr(0, dot).c_str()),
                              &whole, 0)
                .ulErrCode == 0)
      Error("the stored result of test " + text_id.substr(0, dot) + " on " + Narrow(a.name) +
            " has no code entry " + text_id.substr(dot + 1));
    else
      Error("no stored result of test " + text_id + " on " + Narrow(a.name));
    return kExitTestFailed;
  }
  // The copy comes first because the record must not be touched once it is released; everything
  // below prints from the copy.
  ResultCopy copy = CopyResult(*record);
  agent_->ReleaseDiagResult(a.adapter_id, id, &record);
  // strtoul stops at the dot, so "36.1" gives 36, the number of the test the entry belongs to.
  const uint32_t number = static_cast<uint32_t>(std::strtoul(text_id.c_str(), nullptr, 10));
  const auto known = details_.find({a.adapter_id, number});
  // The detail explains the run as a whole, so it is shown with "36" but not with "36.1". It is
  // known only for runs of this same process.
  const std::string detail =
      known != details_.end() && text_id.find('.') == std::string::npos ? known->second : "";
  if (json_) {
    std::printf("%s\n", ResultJson(copy, detail).c_str());
    return kExitOk;
  }
  std::printf("Test %s on %s (%s)\n", text_id.c_str(), Narrow(a.name).c_str(),
              Narrow(a.adapter_id).c_str());
  std::printf(
      "  Category: %s\n  State:    %s (%u)\n  Progress: %u%%\n  Start:    %s\n  End:      %s\n",
      Narrow(copy.category).c_str(), StateText(copy.state, copy.progress).c_str(), copy.state,
      copy.progress, TimeText(copy.start).c_str(), TimeText(copy.end).c_str());
  if (!detail.empty()) std::printf("  Detail:   %s\n", detail.c_str());
  std::vector<std::vector<std::string>> rows;
  for (const Entry& e : copy.entries)
    rows.push_back({std::to_string(e.number), Hex32(e.code), Narrow(e.name), Narrow(e.result),
                    Narrow(e.message)});
  if (!rows.empty()) PrintTable({"#", "Code", "Name", "Result", "Message"}, rows);
  return kExitOk;
}

int Host::Clear(const std::string& which, const std::string& test) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  std::string text_id;
  ParseResultId(test, &text_id);  // checked before the run
  int status = kExitOk;
  std::vector<std::string> items;
  // Goes through all the adapters even when one has nothing to clear; that one makes the status 1
  // but does not keep the others from being cleared.
  for (const hublink::Connection& a : adapters) {
    TOV_RESULT r =
        agent_->ClearDiagResult(a.adapter_id, CTovString::TovMultiByteToWideChar(text_id.c_str()), 0);
    // Any error code counts as "not cleared" and is worded as a missing result; the code itself is
    // not shown.
    bool cleared = r.ulErrCode == 0;
    if (!cleared) status = kExitTestFailed;
    items.push_back(JsonObject()
                        .Text("adapter", a.adapter_id)
                        .Text("name", a.name)
                        .Text("test", text_id)
                        .Bool("cleared", cleared)
                        .Str());
    if (!json_)
      std::printf("%s: %s\n", Narrow(a.name).c_str(),
                  cleared ? "result cleared" : "no stored result");
  }
  if (json_) std::printf("%s\n", JsonObject().Add("cleared", JsonArray(items)).Str().c_str());
  return status;
}

int Host::Stop(const std::string& which, const std::string& test) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  std::vector<std::wstring> ids;
  // As in RunTests, the test is looked up on each adapter before the first request goes out, so a
  // wrong number sends none.
  for (const hublink::Connection& a : adapters) {
    std::wstring id, name;
    if (!ResolveTest(a, test, &id, &name)) return kExitError;
    ids.push_back(id);
  }
  int status = kExitOk;
  std::vector<std::string> items;
  for (size_t i = 0; i < adapters.size(); i++) {
    const hublink::Connection& a = adapters[i];
    const uint32_t number = static_cast<uint32_t>(std::wcstoul(ids[i].c_str(), nullptr, 10));
    DiagTest description;
    agent_->GetDiagnostic(a.adapter_id, ids[i], &description, &client_id_);
    // Read before the request is sent, so it tells whether a run was there to receive it.
    const bool running = description.bBusy != 0;
    const TOV_RESULT r = agent_->StopDiagnostics(a.adapter_id, ids[i], &client_id_);
    // The agent takes every request for an adapter it knows; only a running
    // connection test reads it.
    std::string outcome;
    // The request has been sent in any case; these checks only word what came of it. An outcome
    // still empty after them means that a running connection test was asked, and only then is the
    // status left alone.
    if (r.ulErrCode != 0)
      outcome = "nothing stopped: " + AgentError(r.ulErrCode);
    else if (number != kConnectionTest)
      outcome = "nothing stopped: test " + Narrow(ids[i]) +
                " cannot be stopped (only the connection test, 36, can); the agent answered " +
                Hex32(r.ulErrCode);
    else if (!running)
      outcome = "nothing stopped: test 36 is not running; the agent answered " +
                Hex32(r.ulErrCode) + " (a request is forgotten when the test next runs)";
    const bool requested = outcome.empty();
    if (requested)
      outcome = "stop of test 36 requested; the agent answered " + Hex32(r.ulErrCode);
    else
      status = kExitTestFailed;
    items.push_back(JsonObject()
                        .Text("adapter", a.adapter_id)
                        .Text("name", a.name)
                        .Text("test", ids[i])
                        .Bool("requested", requested)
                        .Text("error", Hex32(r.ulErrCode))
                        .Text("outcome", outcome)
                        .Str());
    if (!json_) std::printf("%s: %s\n", Narrow(a.name).c_str(), outcome.c_str());
  }
  if (json_) std::printf("%s\n", JsonObject().Add("stops", JsonArray(items)).Str().c_str());
  return status;
}

// Expects a command that has passed CheckCommand: args[0] is read without a check.
int Host::Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  // A missing argument becomes an empty string, which ResolveAdapters and RunTests take as "all".
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  // Answered before Start, so the help can be read without rights or an agent.
  if (command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (!Start()) return kExitError;
  if (command == "adapters") return Adapters();
  if (command == "tests") return Tests(arg(1));
  if (command == "run") return RunTests(arg(1), arg(2));
  if (command == "result") return Result(arg(1), arg(2));
  if (command == "clear") return Clear(arg(1), arg(2));
  if (command == "stop") return Stop(arg(1), arg(2));
  // A guard for a name added to CheckCommand's table but not here; the names now in the table are
  // all handled above.
  return UsageError("unknown command \"" + command + "\" (see: diaghost --help)");
}

// Splits at white space and knows no quotes. In a shell line an adapter whose connection name
// contains a blank is therefore given by its index, id or location.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The interrupt thread: takes SIGINT (blocked everywhere else) and passes
// each press on; ends on a 'q' through the pipe.
uint32_t InterruptThread(void* context) {
  auto* host = static_cast<Host*>(context);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // A new thread inherits the signal mask of its creator, in which SIGINT is blocked, so this
  // thread has to open it for itself.
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  for (;;) {
    char c = 0;
    {
      // Waiting for the user, not for the clock: time may jump meanwhile.
      osl::IdleScope idle;
      pollfd p{g_interrupt_read, POLLIN, 0};
      // A press interrupts this very poll, since the handler runs on this thread. That is the
      // EINTR case: no event is reported yet, the loop goes round, and the next poll finds the
      // byte.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return 1;
      // One byte is read per round, so several quick presses are passed on one by one and none
      // swallows the 'q' behind it.
      if (!(p.revents & POLLIN) || ::read(g_interrupt_read, &c, 1) != 1) continue;
    }
    if (c == 'q') return 0;
    // Called outside the idle scope and in ordinary thread context, so it may take the lock and
    // print, which the handler may not.
    host->OnPress();
  }
}

// Ctrl-C for the lifetime of the object: the handler and the interrupt
// thread; the caller's signal mask and handler come back at the end.
class InterruptWatch {
 public:
  explicit InterruptWatch(Host* host) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // Comes before any thread is started. Threads inherit the mask, so those the agent starts
    // later have SIGINT blocked too.
    pthread_sigmask(SIG_BLOCK, &interrupt, &saved_mask_);
    // Without a pipe no handler is installed. SIGINT stays blocked for the object's lifetime, and
    // the destructor only puts the mask back.
    if (!MakeInterruptPipe()) return;
    installed_ = true;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // Lets most system calls that the signal interrupts carry on instead of failing.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_action_);
    // Started after the handler is in place, because the thread unblocks SIGINT straight away and
    // a press would otherwise meet the previous action.
    thread_ = osl::CreateThread(InterruptThread, host, nullptr);
  }
  ~InterruptWatch() {
    // The thread is ended first, since it uses the host; then the signal's action is changed, and
    // the mask comes last. A press still pending when the mask is restored thus meets the final
    // action and not OnInterrupt.
    if (thread_ != osl::kNullHandle) {
      const char quit = 'q';
      // Blocks no more than a press does: the thread drains the pipe.
      while (::write(g_interrupt_write.load(), &quit, 1) != 1 && errno == EAGAIN)
        ::poll(nullptr, 0, 1);
      osl::WaitForThread(thread_, osl::kInfinite);
      osl::CloseHandle(thread_);
    }
    if (installed_) {
      // A caller that blocked Ctrl-C (the program) keeps it from ending the
      // process until the end: a press from now on is ignored.
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      // The saved mask tells the two callers apart: if SIGINT was blocked before this object
      // existed, it is ignored from now on; otherwise the caller's own handler returns.
      sigaction(SIGINT, sigismember(&saved_mask_, SIGINT) ? &ignore : &saved_action_, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  // A copy would end the same thread and restore the same signal state a second time.
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  sigset_t saved_mask_;
  struct sigaction saved_action_ = {};
  // True only when saved_action_ holds the caller's handler; the destructor must not restore it
  // otherwise.
  bool installed_ = false;
  osl::Handle thread_ = osl::kNullHandle;
};

}  // namespace

int DiagHostMain(int argc, char** argv) {
  bool json = false;
  std::string agent_path = DIAG_AGENT_MODULE;
  double stop_after = 0;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    // Steps i forward over the value it returns, so the loop does not read it again as an option.
    // A next word that begins with two hyphens counts as a missing value: "--agent --json" is an
    // error.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) return argv[++i];
      std::fprintf(stderr, "diaghost: %s needs a value (%s)\n", a.c_str(), what);
      return nullptr;
    };
    // Takes effect as soon as it is met; the words after it are not checked.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--version") {
      std::printf("diaghost %s\n", DIAGHOST_VERSION);
      return kExitOk;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--agent") {
      const char* path = value("the agent module's path");
      if (!path) return kExitError;
      agent_path = path;
    } else if (a == "--stop-after") {
      const char* text = value("a number of seconds");
      if (!text) return kExitError;
      char* end = nullptr;
      // strtod sets errno on a range error but does not reset it, so an old value would be
      // mistaken for a failure of this number.
      errno = 0;
      stop_after = std::strtod(text, &end);
      // Each part catches another input: "abc" (nothing read), "5s" (something left over), "1e999"
      // (out of range), "inf" and "nan" (which strtod accepts), and zero or less.
      if (end == text || *end != '\0' || errno != 0 || !std::isfinite(stop_after) ||
          stop_after <= 0) {
        std::fprintf(stderr, "diaghost: --stop-after needs a positive number of seconds, not %s\n",
                     text);
        return kExitError;
      }
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "diaghost: unknown option %s (see: diaghost --help)\n", a.c_str());
      return kExitError;
    } else {
      // The first word without two leading hyphens starts the command; from there on CheckCommand
      // refuses options.
      break;
    }
  }
  const std::vector<std::string> words(argv + i, argv + argc);
  // No command is a usage error, so the text goes to standard error with status 2, unlike --help,
  // which prints it on standard output with status 0.
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return kExitError;
  }
  const bool shell = words.size() == 1 && words[0] == "shell";
  std::vector<std::vector<std::string>> commands;
  if (!shell) {
    commands = SplitCommands(words);
    std::string error;
    if (!CheckCommands(commands, &error)) {
      std::fprintf(stderr, "diaghost: %s\n", error.c_str());
      return kExitError;
    }
  }
  // The suite's installation of the build tree, unless a registry is named.
  if (osl::Setting("REGISTRY").empty()) osl::SetSetting("REGISTRY", DIAG_SUITE_INSTALL_REG);

  // The declaration order matters. The watch is destroyed first and waits for its thread, which
  // holds a pointer to the host; with the two swapped, a press could reach a host that is gone.
  // Neither declaration loads the agent, so the signal is blocked before the agent can start
  // threads.
  Host host(json, agent_path, stop_after);
  InterruptWatch interrupts(&host);
  int status = kExitOk;
  // Keeps the worst status so far: 0, then 1, then 0 ends as 1.
  auto merge = [&status](int s) { status = std::max(status, s); };
  if (shell) {
    // The shell starts the agent before it reads a line, so a bad setting shows at once and not at
    // the first command.
    if (!host.Start()) return kExitError;
    for (std::string line; std::getline(std::cin, line);) {
      std::vector<std::string> line_words = Words(line);
      // Words gives no empty words, so looking at the first character is sound. Blank lines and
      // lines that start with # are passed over.
      if (line_words.empty() || line_words[0][0] == '#') continue;
      if (line_words[0] == "quit" || line_words[0] == "exit") break;
      std::vector<std::vector<std::string>> line_commands = SplitCommands(line_words);
      std::string error;
      // A mistake anywhere in the line keeps the whole line from running. The shell goes on with
      // the next one, but its exit status will be 2.
      if (!CheckCommands(line_commands, &error)) {
        std::fprintf(stderr, "diaghost: %s\n", error.c_str());
        merge(kExitError);
        continue;
      }
      for (const auto& command : line_commands) merge(host.Run(command));
      // Standard output to a pipe is buffered in blocks; without this a program that drives the
      // shell could wait for an answer that is still in the buffer.
      std::fflush(stdout);
    }
  } else {
    for (const auto& command : commands) {
      // A failed test or an unknown adapter does not end the chain, as the later commands can
      // still run. After a status of 2, asking Start again tells whether the agent is usable: it
      // answers from its stored flags and prints nothing new.
      const int s = host.Run(command);
      merge(s);
      // Nothing more can run when the agent cannot be used.
      if (s == kExitError && command[0] != "help" && !host.Start()) break;
    }
  }
  std::fflush(stdout);
  return status;
}
