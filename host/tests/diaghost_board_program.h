// diaghost as a program over a machine file holding one family board (its
// default parameters), with or without model faults: the verdict of one run
// per test. The family end-to-end tests share it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diaghost_program.h"
#include "osl/testing.h"

namespace diaghosttest {

class BoardProgramTest : public testing::Test {
 protected:
  // The board: its PCI location, model name and parameters.
  BoardProgramTest(std::string location, std::string model, nlohmann::json params)
      : location_(std::move(location)), model_(std::move(model)), params_(std::move(params)) {}

  void SetUp() override {
    temp_ = osl::testing::ScratchDirectory("diaghost_" + model_ + "_program");
  }

  // A machine file NAME in the scratch folder with the board and the named
  // model faults ({"name": ..., "value": ...} each; none: a healthy board).
  std::string MachineFile(const std::string& name, const nlohmann::json& model_faults) {
    nlohmann::json entry = {{"location", location_}, {"model", model_}, {"params", params_}};
    if (!model_faults.empty()) entry["model_faults"] = model_faults;
    const std::string path = temp_ + "/" + name;
    std::ofstream(path) << nlohmann::json{{"pci", nlohmann::json::array({entry})}}.dump(2);
    return path;
  }

  // The verdicts of one program run per test on ADAPTER, in order; a run
  // that printed no single verdict gives "no run: " and what it printed.
  std::vector<std::string> Verdicts(const std::string& file, const std::string& adapter,
                                    const std::vector<uint32_t>& tests) {
    std::vector<std::string> verdicts;
    for (uint32_t test : tests) {
      const std::string command = "env DIAG_TEMP_DIR='" + temp_ + "' DIAG_MACHINE_FILE='" + file +
                                  "' " + DiagHostProgram() + " --json run " + adapter + " " +
                                  std::to_string(test) + " 2>/dev/null";
      FILE* p = ::popen(command.c_str(), "r");
      if (p == nullptr) return {};
      std::string out;
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      ::pclose(p);
      const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
      if (!doc.is_discarded() && doc.contains("runs") && doc["runs"].size() == 1) {
        verdicts.push_back(doc["runs"][0]["verdict"]);
      } else {
        verdicts.push_back("no run: " + out);
      }
    }
    return verdicts;
  }

 private:
  std::string location_, model_;
  nlohmann::json params_;
  std::string temp_;
};

}  // namespace diaghosttest
