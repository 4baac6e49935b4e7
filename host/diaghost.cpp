// diaghost: the management host's command line. Loads the agent module by
// path, knows the adapters from the suite (the machine's network
// connections), and lists, describes, runs and stops tests and shows and
// clears their results through the agent's interface.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "diaghost.h"
#include "hublink/connections.h"
#include "osl/handle.h"
#include "osl/library.h"
#include "osl/settings.h"
#include "osl/thread.h"
#include "osl/time.h"
#include "tovdiagagent.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitTestFailed = 1;
constexpr int kExitError = 2;

// The agent's answer for an adapter without diagnostics (or none at all):
// it offers no tests, which is no failure of a run over every adapter.
constexpr uint32_t kNoTests = 0xFFFFFFFF;

const char kUsage[] =
    R"(usage: diaghost [options] <command> [arguments]
       diaghost [options] shell        (commands from standard input, one a line)

Commands:
  adapters                     List the adapters: index, adapter id, connection
                               name, PCI location and ids.
  tests [ADAPTER]              List the tests each adapter offers, with their
                               names and descriptions (all adapters by default).
  run [ADAPTER] [TEST]         Run one test, or all the tests an adapter offers
                               ("all", the default), on one adapter or on all
                               ("all", the default). Shows the elapsed time while
                               a test runs and a verdict per test.
  result ADAPTER TEST          Show the stored result of a test: state,
                               progress, times and its code entries (TEST N.k
                               shows code entry k alone).
  clear ADAPTER TEST           Clear the stored result of a test.
  stop ADAPTER TEST            Ask a running test to stop (only the connection
                               test, 36, can be stopped).
  help                         This text.

ADAPTER is an adapter id, the index from "adapters" or a connection name.
TEST is a test number ("36"). Results live in the agent: show and clear them
in the same run, e.g. with the shell command or by chaining with "then":
  diaghost run 1 36 then result 1 36

While a test runs, Ctrl-C stops the connection test; any other test cannot
be stopped, and diaghost says so and waits for it to end.

Options:
  --json               Print each command's output as one JSON document.
  --agent PATH         The agent module (default: the build's DiagAgent.so).
  --stop-after SECONDS With run: ask each test to stop once it has run that
                       long (clock seconds).
  --help               This text.

Exit status: 0 when every test passed, 1 when a test failed, was refused or
stopped or an adapter's tests could not be listed, 2 on a usage error or
when the agent cannot be used. An adapter without diagnostics offers no
tests; that alone fails nothing.
)";

// ---- Text and JSON ----

std::string Narrow(const std::wstring& text) {
  return CTovString::TovWideCharToMultiByte(text.c_str());
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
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
  JsonObject& Real(const std::string& key, double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return Add(key, buf);
  }
  JsonObject& Bool(const std::string& key, bool value) {
    return Add(key, value ? "true" : "false");
  }
  std::string Str() const {
    std::string out = "{";
    for (size_t i = 0; i < fields_.size(); i++) out += (i ? "," : "") + fields_[i];
    return out + "}";
  }

 private:
  std::vector<std::string> fields_;
};

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string Hex32(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

// The agent's own error words.
std::string AgentError(uint32_t code) {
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
  if (t.wYear == 0) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return buf;
}

const char* StateText(uint32_t state) {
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
      return "not started";
    case kTovStateStopped:
      return "stopped";
    default:
      return "unknown";
  }
}

// ---- Results ----

struct Entry {
  int32_t number;
  uint32_t code;
  std::wstring name, result, message;
  bool passed;
};

// A copy of a result record, taken under the record's lock (a running
// test may still be writing it).
struct ResultCopy {
  std::wstring name, adapter_id, category;
  uint32_t state = kTovStateInitial;
  uint8_t progress = 0;
  SYSTEMTIME start{}, end{};
  std::vector<Entry> entries;
};

Entry CopyEntry(const TOVDiagResult& e) {
  return {e.lSubNumber, e.ulCode, e.strName, e.strResult, e.strMessage, e.ulResultFlag != 0};
}

ResultCopy CopyResult(const TOVDiagResult& r) {
  ResultCopy c;
  r.Lock();
  c.name = r.strName;
  c.adapter_id = r.strAdapterId;
  c.category = r.strCategory;
  c.state = r.ulState;
  c.progress = r.ucProgress;
  c.start = r.stStart;
  c.end = r.stEnd;
  for (const TOVDiagResult* e : r.children)
    if (e) c.entries.push_back(CopyEntry(*e));
  r.Unlock();
  return c;
}

enum class Verdict { kPassed, kFailed, kRefused, kStopped, kError };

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
  return "error";
}

Verdict VerdictOf(const TOV_RESULT& run, const ResultCopy* result) {
  if (!result) return Verdict::kError;
  if (result->state == kTovStateStopped) return Verdict::kStopped;
  bool any_failed = false;
  for (const Entry& e : result->entries) any_failed = any_failed || !e.passed;
  if (result->state == kTovStateRefused && (result->entries.empty() || any_failed))
    return Verdict::kRefused;
  if (any_failed) return Verdict::kFailed;
  if (run.ulErrCode != 0 || result->entries.empty()) return Verdict::kError;
  return Verdict::kPassed;
}

std::string EntryJson(const Entry& e) {
  return JsonObject()
      .Number("number", static_cast<uint64_t>(static_cast<int64_t>(e.number)))
      .Text("code", Hex32(e.code))
      .Text("name", e.name)
      .Text("result", e.result)
      .Text("message", e.message)
      .Bool("passed", e.passed)
      .Str();
}

std::string ResultJson(const ResultCopy& r) {
  std::vector<std::string> entries;
  for (const Entry& e : r.entries) entries.push_back(EntryJson(e));
  return JsonObject()
      .Text("adapter", r.adapter_id)
      .Text("name", r.name)
      .Text("category", r.category)
      .Number("state", r.state)
      .Text("state_text", StateText(r.state))
      .Number("progress", r.progress)
      .Text("start", TimeText(r.start))
      .Text("end", TimeText(r.end))
      .Add("entries", JsonArray(entries))
      .Str();
}

// ---- The host ----

// Ctrl-C while a test runs.
std::atomic<int> g_interrupts{0};

void OnInterrupt(int) {
  g_interrupts.fetch_add(1);
}

class Host {
 public:
  Host(bool json, std::string agent_path, double stop_after)
      : json_(json), agent_path_(std::move(agent_path)), stop_after_(stop_after) {}
  ~Host() {
    if (module_) {
      auto free_agent = reinterpret_cast<TovFreeDiagAgentFn>(
          osl::GetProcAddress(module_, kTovFreeDiagAgentEntry));
      if (free_agent) free_agent(agent_);
      // The module stays loaded until the process ends: its agent object's
      // end stops the adapter stack after the host is done with it.
    }
  }

  // Loads the module and obtains the agent; prints why when it cannot.
  bool Load() {
    module_ = osl::LoadLibrary(agent_path_);
    if (!module_) {
      std::fprintf(stderr, "diaghost: cannot load the agent module %s\n", agent_path_.c_str());
      return false;
    }
    auto get_agent =
        reinterpret_cast<TovGetDiagAgentFn>(osl::GetProcAddress(module_, kTovGetDiagAgentEntry));
    agent_ = get_agent ? get_agent() : nullptr;
    if (!agent_) {
      std::fprintf(stderr,
                   "diaghost: the agent did not start (is the suite's core agent installed?)\n");
      return false;
    }
    return true;
  }

  int Run(const std::vector<std::string>& args);

 private:
  struct RunRecord {
    hublink::Connection adapter;
    std::wstring test_id;
    std::wstring test_name;
    TOV_RESULT run{};
    std::unique_ptr<ResultCopy> result;
    double seconds = 0;
    Verdict verdict = Verdict::kError;
  };

  bool ResolveAdapters(const std::string& which, std::vector<hublink::Connection>* out);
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
  void Error(const std::string& text) {
    if (json_)
      std::printf("%s\n", JsonObject().Text("error", text).Str().c_str());
    else
      std::fprintf(stderr, "diaghost: %s\n", text.c_str());
  }

  bool json_;
  std::string agent_path_;
  double stop_after_;
  osl::Module module_ = nullptr;
  CTovDiagAgentIntf* agent_ = nullptr;
  uint32_t client_id_ = 1;  // the run context's client id
};

bool Host::ResolveAdapters(const std::string& which, std::vector<hublink::Connection>* out) {
  std::vector<hublink::Connection> all = hublink::ListConnections();
  if (which.empty() || which == "all") {
    *out = all;
    return true;
  }
  char* end = nullptr;
  unsigned long index = std::strtoul(which.c_str(), &end, 10);
  if (end && *end == '\0' && index >= 1 && index <= all.size()) {
    out->push_back(all[index - 1]);
    return true;
  }
  CTovString wide = CTovString::TovMultiByteToWideChar(which.c_str());
  for (const hublink::Connection& c : all) {
    if (wide.CompareI(c.adapter_id.c_str()) || wide.CompareI(c.name.c_str())) {
      out->push_back(c);
      return true;
    }
  }
  Error("no adapter \"" + which + "\" (see: diaghost adapters)");
  return false;
}

int Host::Adapters() {
  std::vector<hublink::Connection> all = hublink::ListConnections();
  if (json_) {
    std::vector<std::string> items;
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

Host::RunRecord Host::RunOne(const hublink::Connection& adapter, const std::wstring& test_id,
                             const std::wstring& test_name) {
  RunRecord rec;
  rec.adapter = adapter;
  rec.test_id = test_id;
  rec.test_name = test_name;
  const bool stoppable = std::wcstol(test_id.c_str(), nullptr, 10) == 36;
  const bool show_progress = !json_ && isatty(STDERR_FILENO);
  const std::string label =
      Narrow(test_id) + " " + Narrow(test_name) + " on " + Narrow(adapter.name);

  // The monitor: shows the elapsed time and passes Ctrl-C on as a stop
  // request, on a thread of its own (the run blocks this one).
  std::atomic<bool> done{false};
  std::mutex print_mu;
  const uint64_t start = osl::QueryPerformanceCounter();
  const double frequency = static_cast<double>(osl::QueryPerformanceFrequency());
  auto seconds = [start, frequency] {
    return static_cast<double>(osl::QueryPerformanceCounter() - start) / frequency;
  };
  g_interrupts.store(0);
  auto watch = [&] {
    int handled = 0;
    bool stop_requested = false;
    while (!done.load()) {
      osl::Sleep(100);
      if (done.load()) break;
      const int pressed = g_interrupts.load();
      const bool timed_out = stop_after_ > 0 && seconds() >= stop_after_;
      std::lock_guard<std::mutex> lock(print_mu);
      if (pressed > handled || (timed_out && !stop_requested)) {
        handled = pressed;
        if (stoppable && !stop_requested)
          std::fprintf(stderr, "\ndiaghost: stopping %s\n", label.c_str());
        else if (!stoppable)
          std::fprintf(stderr, "\ndiaghost: test %s cannot be stopped; waiting for it to end\n",
                       Narrow(test_id).c_str());
        stop_requested = true;
      }
      // Asked again at every tick: a request that comes before the run has
      // started is forgotten when it starts.
      if (stop_requested && stoppable)
        agent_->StopDiagnostics(adapter.adapter_id, test_id, &client_id_);
      if (show_progress) {
        std::fprintf(stderr, "\r  running %s ... %.1f s ", label.c_str(), seconds());
        std::fflush(stderr);
      }
    }
  };
  auto watch_routine = [](void* context) -> uint32_t {
    (*static_cast<decltype(watch)*>(context))();
    return 0;
  };
  const osl::Handle monitor = osl::CreateThread(watch_routine, &watch, nullptr);
  if (monitor == osl::kNullHandle)
    std::fprintf(stderr, "diaghost: cannot start the monitor; %s runs unwatched\n", label.c_str());
  rec.run = agent_->RunDiagnostics(adapter.adapter_id, test_id, &client_id_);
  rec.seconds = seconds();
  done.store(true);
  if (monitor != osl::kNullHandle) {
    osl::WaitForThread(monitor, osl::kInfinite);  // a clock wait
    osl::CloseHandle(monitor);
  }
  if (show_progress) std::fprintf(stderr, "\r\033[K");

  TOVDiagResult* stored = nullptr;
  if (agent_->GetDiagResult(adapter.adapter_id, test_id, &stored, 0).ulErrCode == 0 && stored)
    rec.result = std::make_unique<ResultCopy>(CopyResult(*stored));
  rec.verdict = VerdictOf(rec.run, rec.result.get());
  return rec;
}

int Host::RunTests(const std::string& which, const std::string& test) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters)) return kExitError;
  std::vector<RunRecord> records;
  std::vector<std::string> errors;   // adapters whose tests could not be listed
  std::vector<std::string> skipped;  // adapters that offer no tests
  for (const hublink::Connection& a : adapters) {
    std::vector<std::pair<std::wstring, std::wstring>> tests;  // id, name
    if (test.empty() || test == "all") {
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
      for (const auto& t : offered) tests.emplace_back(t->strTestId, t->strName);
    } else {
      CTovString id = CTovString::TovMultiByteToWideChar(test.c_str());
      DiagTest description;
      agent_->GetDiagnostic(a.adapter_id, id, &description, &client_id_);
      tests.emplace_back(id, description.strName);
    }
    for (const auto& [id, name] : tests) records.push_back(RunOne(a, id, name));
  }

  int status = errors.empty() ? kExitOk : kExitTestFailed;
  for (const RunRecord& r : records)
    if (r.verdict != Verdict::kPassed) status = kExitTestFailed;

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
      if (r.result) item.Add("result", ResultJson(*r.result));
      items.push_back(item.Str());
    }
    std::printf("%s\n", JsonObject()
                            .Add("runs", JsonArray(items))
                            .Add("errors", JsonArray(errors))
                            .Add("skipped", JsonArray(skipped))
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
    if (message.empty() && r.run.ulErrCode != 0) message = AgentError(r.run.ulErrCode);
    if (message.empty() && r.verdict == Verdict::kError) message = "the test gave no outcome";
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f s", r.seconds);
    rows.push_back({Narrow(r.adapter.name), Narrow(r.test_id), Narrow(r.test_name),
                    VerdictText(r.verdict), secs, message});
  }
  if (!rows.empty()) PrintTable({"Adapter", "Test", "Name", "Verdict", "Time", "Message"}, rows);
  return status;
}

int Host::Result(const std::string& which, const std::string& test) {
  std::vector<hublink::Connection> adapters;
  if (!ResolveAdapters(which, &adapters) || adapters.size() != 1) {
    if (adapters.size() > 1) Error("result needs one adapter");
    return kExitError;
  }
  const hublink::Connection& a = adapters.front();
  CTovString id = CTovString::TovMultiByteToWideChar(test.c_str());
  TOVDiagResult* record = nullptr;
  TOV_RESULT r = agent_->GetDiagResult(a.adapter_id, id, &record, 0);
  if (r.ulErrCode != 0 || !record) {
    Error("no stored result of test " + test + " on " + Narrow(a.name));
    return kExitTestFailed;
  }
  ResultCopy copy = CopyResult(*record);
  agent_->ReleaseDiagResult(a.adapter_id, id, &record);
  if (json_) {
    std::printf("%s\n", ResultJson(copy).c_str());
    return kExitOk;
  }
  std::printf("Test %s on %s (%s)\n", test.c_str(), Narrow(a.name).c_str(),
              Narrow(a.adapter_id).c_str());
  std::printf(
      "  Category: %s\n  State:    %s (%u)\n  Progress: %u%%\n  Start:    %s\n  End:      %s\n",
      Narrow(copy.category).c_str(), StateText(copy.state), copy.state, copy.progress,
      TimeText(copy.start).c_str(), TimeText(copy.end).c_str());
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
  int status = kExitOk;
  std::vector<std::string> items;
  for (const hublink::Connection& a : adapters) {
    TOV_RESULT r =
        agent_->ClearDiagResult(a.adapter_id, CTovString::TovMultiByteToWideChar(test.c_str()), 0);
    bool cleared = r.ulErrCode == 0;
    if (!cleared && adapters.size() == 1) status = kExitTestFailed;
    items.push_back(JsonObject().Text("adapter", a.adapter_id).Bool("cleared", cleared).Str());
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
  for (const hublink::Connection& a : adapters) {
    TOV_RESULT r = agent_->StopDiagnostics(
        a.adapter_id, CTovString::TovMultiByteToWideChar(test.c_str()), &client_id_);
    if (json_)
      std::printf("%s\n", JsonObject()
                              .Text("adapter", a.adapter_id)
                              .Text("test", test)
                              .Text("error", Hex32(r.ulErrCode))
                              .Str()
                              .c_str());
    else
      std::printf("%s: stop of test %s requested (%s)\n", Narrow(a.name).c_str(), test.c_str(),
                  Hex32(r.ulErrCode).c_str());
  }
  return kExitOk;
}

int Host::Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitError;
  }
  const std::string& command = args[0];
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  auto need = [&](size_t count) {
    if (args.size() == count + 1) return true;
    Error("usage: " + command + " ADAPTER TEST");
    return false;
  };
  if (command == "adapters") return Adapters();
  if (command == "tests") return Tests(arg(1));
  if (command == "run") return RunTests(arg(1), arg(2));
  if (command == "result") return need(2) ? Result(arg(1), arg(2)) : kExitError;
  if (command == "clear") return need(2) ? Clear(arg(1), arg(2)) : kExitError;
  if (command == "stop") return need(2) ? Stop(arg(1), arg(2)) : kExitError;
  if (command == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  Error("unknown command \"" + command + "\" (see: diaghost --help)");
  return kExitError;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

int DiagHostMain(int argc, char** argv) {
  bool json = false;
  std::string agent_path = DIAG_AGENT_MODULE;
  g_interrupts.store(0);
  double stop_after = 0;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--agent" && i + 1 < argc) {
      agent_path = argv[++i];
    } else if (a == "--stop-after" && i + 1 < argc) {
      char* end = nullptr;
      stop_after = std::strtod(argv[++i], &end);
      if (!end || *end != '\0' || stop_after <= 0) {
        std::fprintf(stderr, "diaghost: --stop-after needs a number of seconds\n");
        return kExitError;
      }
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "diaghost: unknown option %s (see: diaghost --help)\n", a.c_str());
      return kExitError;
    } else {
      break;
    }
  }
  // The suite's installation of the build tree, unless a registry is named.
  if (osl::Setting("REGISTRY").empty()) osl::SetSetting("REGISTRY", DIAG_SUITE_INSTALL_REG);

  std::vector<std::vector<std::string>> commands(1);
  for (; i < argc; i++) {
    if (std::string(argv[i]) == "then")
      commands.emplace_back();
    else
      commands.back().push_back(argv[i]);
  }
  const bool shell = commands.size() == 1 && commands[0].size() == 1 && commands[0][0] == "shell";
  if (commands.size() == 1 && commands[0].empty()) {
    std::fputs(kUsage, stderr);
    return kExitError;
  }

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  Host host(json, agent_path, stop_after);
  if (!host.Load()) return kExitError;
  int status = kExitOk;
  auto merge = [&status](int s) { status = std::max(status, s); };
  if (shell) {
    for (std::string line; std::getline(std::cin, line);) {
      std::vector<std::string> words = Words(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (words[0] == "quit" || words[0] == "exit") break;
      merge(host.Run(words));
      std::fflush(stdout);
    }
  } else {
    for (const auto& command : commands) merge(host.Run(command));
  }
  std::fflush(stdout);
  return status;
}
