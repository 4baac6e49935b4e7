// CTovString::LoadCommonResString: the texts of the suite's common-resources
// library, found in Kitrane\Resource below the QORV install folder and
// loaded once.
#include <mutex>
#include <string>

#include "osl/library.h"
#include "osl/registry.h"
#include "tovcolib/tovstring.h"
#include "tovres/commonres.h"

namespace {

const char kQorvKey[] = "SOFTWARE\\VELMAR\\Network_Services\\QORV";
const char kTov2Key[] = "SOFTWARE\\VELMAR\\Network_Services\\TOV2";

TovCommonResTextFn LoadTexts() {
  std::string folder;
  if (!osl::RegReadString(osl::RegRoot::kLocalMachine, kQorvKey, "InstallDir", &folder))
    return nullptr;
  std::string language;
  osl::RegReadString(osl::RegRoot::kLocalMachine, kTov2Key, "InstalledLangShortString", &language);
  const std::string stem = folder + "\\Kitrane\\Resource\\" + kTovCommonResName;
  // The installed language's library, else the neutral one.
  osl::Module module = nullptr;
  if (!language.empty()) module = osl::LoadLibrary(stem + language + ".so");
  if (!module) module = osl::LoadLibrary(stem + ".so");
  if (!module) return nullptr;
  auto fn = reinterpret_cast<TovCommonResTextFn>(osl::GetProcAddress(module, kTovCommonResEntry));
  if (!fn) osl::FreeLibrary(module);
  return fn;
}

}  // namespace

bool CTovString::LoadCommonResString(uint32_t id) {
  static std::mutex mu;
  static TovCommonResTextFn texts = nullptr;  // kept once found
  TovCommonResTextFn fn;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!texts) texts = LoadTexts();
    fn = texts;
  }
  const wchar_t* text = fn ? fn(id) : nullptr;
  assign(text ? text : L"");
  return text != nullptr;
}
