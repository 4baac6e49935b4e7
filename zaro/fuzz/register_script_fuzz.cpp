// Register-script text of any content. The parser adds only lines whose
// every field the format allows, numbered in order, and stops at the first
// bad line with its number; the parsed script then runs on a fuzz adapter.
// Loading the text as a file through the public entry gives the same lines,
// or, when the text has an error, keeps the script loaded before.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_adapter.h"
#include "osl/testing.h"
#include "zaroentries.h"

namespace {

using zarofuzz::Fail;

std::vector<ZARO_REGISTER_SCRIPT_LINE> Lines(const ADAPTER_NODE* node) {
  std::vector<ZARO_REGISTER_SCRIPT_LINE> lines;
  for (const ZARO_REGISTER_SCRIPT_LINE* l = node->RegisterScript; l != nullptr; l = l->Next)
    lines.push_back(*l);
  return lines;
}

bool Same(const ZARO_REGISTER_SCRIPT_LINE& a, const ZARO_REGISTER_SCRIPT_LINE& b) {
  return a.Command == b.Command && a.MemoryType == b.MemoryType && a.Offset == b.Offset &&
         a.Value == b.Value && a.Mask == b.Mask && a.LineNumber == b.LineNumber;
}

bool Same(const std::vector<ZARO_REGISTER_SCRIPT_LINE>& a,
          const std::vector<ZARO_REGISTER_SCRIPT_LINE>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!Same(a[i], b[i])) return false;
  return true;
}

std::string TempPath(const char* name) {
  return osl::testing::ScratchDirectory("zaro_register_script_fuzz") + "/" + name;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write the script file");
  if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail("short write");
  std::fclose(file);
}

zarofuzz::FuzzAdapter& Adapter() {
  static zarofuzz::FuzzAdapter* adapter = [] {
    auto* a = new zarofuzz::FuzzAdapter();
    // PCI lines reach a location where no function answers.
    a->node()->DeviceLocation.Pci.Location = NalMakePciLocation(0, 0xFE, 0x1F, 7);
    return a;
  }();
  return *adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ADAPTER_NODE* node = Adapter().node();

  // The parser on the text itself.
  _ZaroFreeRegisterScript(node);
  FILE* text = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (size == 0) text = std::fopen("/dev/null", "r");
  if (text == nullptr) Fail("fmemopen");
  u32 error_line = 0;
  const ZARO_STATUS status = _ZaroParseRegisterScript(node, text, &error_line);
  std::fclose(text);
  if (status != NAL_SUCCESS && status != ZARO_SCRIPT_SYNTAX_ERROR) Fail("unexpected status");
  const std::vector<ZARO_REGISTER_SCRIPT_LINE> parsed = Lines(node);
  u32 previous = 0;
  for (const ZARO_REGISTER_SCRIPT_LINE& l : parsed) {
    if (l.Command < ZARO_SCRIPT_READ || l.Command > ZARO_SCRIPT_DELAY) Fail("bad command");
    if (l.MemoryType < ZARO_MEMORY_CSR || l.MemoryType > ZARO_MEMORY_MSIX) Fail("bad memory");
    if (l.Command == ZARO_SCRIPT_DELAY &&
        (l.MemoryType != ZARO_MEMORY_CSR || l.Offset != 0 || l.Mask != 0xFFFFFFFF))
      Fail("bad delay line");
    if (l.LineNumber <= previous) Fail("line numbers out of order");
    previous = l.LineNumber;
  }
  if (status != NAL_SUCCESS && error_line <= previous)
    Fail("error line before the last line added");
  if (status == NAL_SUCCESS && error_line != 0) Fail("error line without an error");

  // Run, as a test set does: the adapter's slots are empty, so every access
  // is refused, and delays are clock waits.
  _ZaroRunRegisterScript(node, nullptr, nullptr, nullptr);

  // The public entry on the same text as a file, over a script loaded before.
  static const std::string earlier_path = [] {
    const std::string path = TempPath("earlier");
    static const char kEarlier[] = "write csr 4 12345678\ncompare pci 0 1 mask ffff\n";
    WriteFile(path, reinterpret_cast<const uint8_t*>(kEarlier), sizeof(kEarlier) - 1);
    return path;
  }();
  static const std::string input_path = TempPath("input");
  if (ZaroLoadRegisterScript(node, const_cast<char*>(earlier_path.c_str()), nullptr) != NAL_SUCCESS)
    Fail("the earlier script does not load");
  const std::vector<ZARO_REGISTER_SCRIPT_LINE> earlier = Lines(node);
  WriteFile(input_path, data, size);
  u32 entry_line = 0;
  const ZARO_STATUS loaded =
      ZaroLoadRegisterScript(node, const_cast<char*>(input_path.c_str()), &entry_line);
  if (loaded != status || entry_line != error_line) Fail("the entry and the parser disagree");
  if (!Same(Lines(node), loaded == NAL_SUCCESS ? parsed : earlier))
    Fail(loaded == NAL_SUCCESS ? "the entry loaded other lines"
                               : "a script with an error changed the script loaded before");
  _ZaroFreeRegisterScript(node);
  return 0;
}
