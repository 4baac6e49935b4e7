// A registry file and a temp folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "osl/registry.h"
#include "osl/settings.h"
#include "osl/testing.h"

class TestRegistry {
 public:
  // `body` is .reg text after the header line.
  explicit TestRegistry(const std::string& body = "") {
    // Must be a writable array, because mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/agentbase-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ / "tmp");
    osl::SetSetting("TEMP_DIR", (root_ / "tmp").string());
    Load(body);
  }
  ~TestRegistry() {
    // The error_code form keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Replaces the whole registry rather than adding to it.
  void Load(const std::string& body) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // RegLoad() runs.
    std::ofstream(root_ / "test.reg") << "Windows Registry Editor Version 5.00\n\n" << body;
    osl::SetSetting("REGISTRY", (root_ / "test.reg").string());
    osl::testing::ResetAll();
    osl::RegLoad();
  }
  std::filesystem::path Root() const { return root_; }
  std::filesystem::path Temp() const { return root_ / "tmp"; }

 private:
  std::filesystem::path root_;
};

// A file that cannot be opened gives an empty string, which tests use for logs that were not
// created.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends with a newline so that value lines can follow directly.
inline const char* kTov2 = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\TOV2]\n";
