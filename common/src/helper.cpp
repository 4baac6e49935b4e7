#include "helper.h"

#include "osl/registry.h"
#include "osl/system.h"
#include "tovcolib/tovregkey.h"
#include "tovdebug.h"

namespace {

const wchar_t* const kTov2Key = L"SOFTWARE\\VELMAR\\Network_Services\\TOV2";
const wchar_t* const kAgentsKey = L"SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\";
const wchar_t* const kQorvKey = L"SOFTWARE\\VELMAR\\Network_Services\\QORV";
const wchar_t* const kQorvFeatureKey = L"SOFTWARE\\VELMAR\\Network_Services\\QORV\\";

enum class Group { kAgent, kAgentFolder, kService, kResource, kCommonResource, kHelp, kSystem };

struct LibraryRow {
  Group group;
  const wchar_t* name;
};

// Logical names in the order they are tried. Agent libraries are found by
// their own Agents entry; the core agent is looked for again in the
// framework's Agent folder when it has none.
constexpr LibraryRow kLibraries[] = {
    {Group::kAgent, L"Hublink"},
    {Group::kAgent, L"Edicts"},
    {Group::kAgentFolder, L"Hublink"},
    {Group::kResource, L"TovRes"},
    {Group::kCommonResource, L"TovCommonRes"},
    {Group::kSystem, L"TovColib"},
};

// Compares by stem for the language-dependent libraries, else by base name.
bool ComparesByStem(Group g) {
  return g == Group::kResource || g == Group::kCommonResource || g == Group::kHelp;
}

bool EndsWithI(const CTovString& text, const wchar_t* suffix) {
  CTovString upper(text), tail(suffix);
  upper.MakeUpper();
  tail.MakeUpper();
  return !tail.empty() && upper.size() >= tail.size() &&
         upper.compare(upper.size() - tail.size(), tail.size(), tail) == 0;
}

void AppendFolder(CTovString& folder, const wchar_t* part) {
  if (!EndsWithI(folder, L"\\") && !EndsWithI(folder, L"/")) folder += L"\\";
  folder += part;
}

// Folder of a group from the install settings; false when its value is missing.
bool GroupFolder(Group group, CTovString& folder) {
  switch (group) {
    case Group::kAgentFolder:
      if (!CHelper::GetPathFromRegistry(kTov2Key, L"InstalledDir", folder)) return false;
      AppendFolder(folder, L"Agent");
      return true;
    case Group::kService:
      if (!CHelper::GetPathFromRegistry(kQorvKey, L"InstallDir", folder)) return false;
      AppendFolder(folder, L"QORV");
      return true;
    case Group::kResource:
      return CHelper::GetPathFromRegistry(kTov2Key, L"ResourcePath", folder);
    case Group::kCommonResource:
    case Group::kHelp:
      if (!CHelper::GetPathFromRegistry(kQorvKey, L"InstallDir", folder)) return false;
      AppendFolder(folder, L"Kitrane");
      AppendFolder(folder, group == Group::kHelp ? L"Hlp" : L"Resource");
      return true;
    case Group::kSystem: {
      std::string dir = osl::GetSystemDirectory();
      if (dir.size() > 260) dir.resize(260);
      folder = CTovString::TovMultiByteToWideChar(dir.c_str()).c_str();
      return true;
    }
    case Group::kAgent:
      break;
  }
  return false;
}

bool ReadText(const wchar_t* key_path, const wchar_t* name, CTovString& out) {
  CTovRegKey key;
  return key.Open(osl::RegRoot::kLocalMachine, key_path) && key.GetValue(name, out);
}

// One feature check: "1" under the QORV feature key means installed.
bool FeatureInstalled(const wchar_t* value_name, const wchar_t* no_key, const wchar_t* no_value,
                      const wchar_t* not_installed) {
  CTovRegKey key;
  if (!key.Open(osl::RegRoot::kLocalMachine, kQorvFeatureKey)) {
    g_TovDebug.Print(L"%ls", no_key);
    return false;
  }
  CTovString text;
  if (!key.GetValue(value_name, text)) {
    g_TovDebug.Print(L"%ls", no_value);
    return false;
  }
  if (text == L"1") return true;
  g_TovDebug.Print(L"%ls", not_installed);
  return false;
}

}  // namespace

osl::Module CHelper::DXLoadLibrary(CTovString name) {
  CTovTraceScope scope(L"CHelper::DXLoadLibrary");
  CTovString base, stem;
  StripLibraryName(name, base, stem);

  CTovString path;
  bool found = false;
  bool agent_tried = false;
  for (const LibraryRow& row : kLibraries) {
    if (agent_tried && row.group == Group::kAgent) continue;
    if (!(ComparesByStem(row.group) ? stem : base).CompareI(row.name)) continue;
    if (row.group == Group::kAgent) {
      // Its own entry is the library's full path; without one, go on with
      // the groups after the agent libraries.
      agent_tried = true;
      if (CHelper().GetAgentInstalledPath(base, path)) {
        found = true;
        break;
      }
      continue;
    }
    CTovString folder;
    if (GroupFolder(row.group, folder)) {
      path = folder;
      AppendFolder(path, base.c_str());
      found = true;
    }
    break;
  }
  if (!found) {
    path = name;
    g_TovDebug.Error(TOV_FILE, __LINE__,
                     L"ERROR:  Unable to find path to library!  Defaulting to no path %ls",
                     path.c_str());
  }
  if (!EndsWithI(path, kTovLibrarySuffix)) path += kTovLibrarySuffix;
  // Only full paths load: a bare name is refused (there is no search path).
  return osl::LoadLibrary(CTovString::TovWideCharToMultiByte(path.c_str()));
}

bool CHelper::StripLibraryName(CTovString name, CTovString& base, CTovString& stem) {
  CTovTraceScope scope(L"CHelper::StripLibraryName");
  base = name;
  for (const wchar_t* suffix : {L".DLL", kTovLibrarySuffix}) {
    if (EndsWithI(base, suffix)) {
      base.resize(base.size() - std::wcslen(suffix));
      break;
    }
  }
  size_t slash = base.find_last_of(L"\\/");
  if (slash != std::wstring::npos) base.erase(0, slash + 1);
  stem = base;
  CTovString language;
  if (CHelper().GetInstalledLanguage(language) != 0 && GetLocalLanguage(language) != 0) return true;
  if (EndsWithI(stem, language.c_str())) stem.resize(stem.size() - language.size());
  return true;
}

bool CHelper::GetPathFromRegistry(CTovString keyPath, CTovString valueName, CTovString& out) {
  bool result = false;
  CTovTraceScope scope(L"CHelper::GetPathFromRegistry", &result);
  CTovRegKey key;
  if (!key.Open(osl::RegRoot::kLocalMachine, keyPath.c_str())) {
    g_TovDebug.Print(L"GetPathFromRegistry() - Unable to open the registry key - exiting");
    return result;
  }
  CTovString text;
  if (!key.GetValue(valueName.c_str(), text)) {
    g_TovDebug.Print(L"GetPathFromRegistry() - Unable to open the registry value - exiting");
    return result;
  }
  out = text;
  result = true;
  return result;
}

bool CHelper::GetAgentInstalledPath(CTovString name, CTovString& out) {
  CTovString key_path(kAgentsKey);
  key_path += name;
  return ReadText(key_path.c_str(), L"InstalledDir", out);
}

int CHelper::GetInstalledLanguage(CTovString& out) {
  return ReadText(kTov2Key, L"InstalledLangShortString", out) ? 0 : -1;
}

int CHelper::GetLocalLanguage(CTovString& out) {
  return ReadText(kQorvKey, L"LocalLanguage", out) ? 0 : -1;
}

bool CHelper::CheckOEMCustomizeableRegKey(uint32_t mask) {
  bool result = false;
  CTovTraceScope scope(L"CHelper::CheckOEMCustomizeableRegKey", &result);
  CTovRegKey key;
  unsigned long bits = 0;
  // Read rights suffice to read the bits.
  result = key.Open(osl::RegRoot::kLocalMachine, kTov2Key, osl::kRegRead) &&
           key.GetValue(L"OEMCustomizeable", bits) && (bits & mask) != 0;
  return result;
}

bool CHelper::IsDcbInstalled() {
  bool result = false;
  CTovTraceScope scope(L"CHelper::IsDcbInstalled", &result);
  result = FeatureInstalled(
      L"InstalledQORV_DCB", L"IsDcbInstalled() - Unable to open the QORV registry key - exiting",
      L"IsDcbInstalled() - Unable to open the DCB installation status registry value - exiting",
      L"IsDcbInstalled() - DCB was not installed - exiting");
  return result;
}

bool CHelper::IsFcoeInstalled() {
  bool result = false;
  CTovTraceScope scope(L"CHelper::IsFcoeInstalled", &result);
  result = FeatureInstalled(
      L"InstalledQORV_FCOE", L"IsFcoeInstalled() - Unable to open the QORV registry key - exiting",
      L"IsFcoeInstalled() - Unable to open the Fcoe installation status registry value - exiting",
      L"IsFcoeInstalled() - fcoe was not installed - exiting");
  return result;
}

bool CHelper::IsIscsiInstalled() {
  bool result = false;
  CTovTraceScope scope(L"CHelper::IsIscsiInstalled", &result);
  result = FeatureInstalled(
      L"InstalledQORV_ISCSI",
      L"IsIscsiInstalled() - Unable to open the QORV registry key - exiting",
      L"IsIscsiInstalled() - Unable to open the iSCSI installation status registry value - exiting",
      L"IsIscsiInstalled() - iSCSI was not installed - exiting");
  return result;
}
