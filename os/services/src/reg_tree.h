// The registry's keys and values in memory, and their .reg text form.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "osl/registry.h"

namespace osl::internal {

// Limits of the OS: a key name has at most 255 characters, a path at most
// 512 levels.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyDepth = 512;

struct RegKeyNode {
  std::string name;  // as first created
  std::map<std::string, std::unique_ptr<RegKeyNode>, NoCaseLess> subkeys;
  std::vector<std::pair<std::string, RegValue>> values;  // in the order first set
  std::vector<std::string> notes;  // comment lines of the file, written back on save
  // Keys of the device registry, answered from the machine: never saved.
  // A scaffold key was created only to hold them: saved only for what the
  // registry's users put in it.
  bool generated = false;
  bool scaffold = false;

  RegKeyNode* Child(const std::string& part) const;
  // The value's slot, or values.end().
  std::vector<std::pair<std::string, RegValue>>::iterator FindValue(const std::string& value_name);
};

inline constexpr int kRootCount = 5;

struct RegTree {
  std::array<RegKeyNode, kRootCount> roots;
  std::vector<std::string> preamble;  // comment lines before the first key
  // What the device registry's keys were last generated from (pnp.cpp's;
  // null: not generated since the tree was made or cleared).
  std::shared_ptr<const void> generated_from;

  RegKeyNode& Root(RegRoot root) { return roots[static_cast<int>(root)]; }
  void Clear();
};

const char* RootName(RegRoot root);
bool ParseRootName(const std::string& name, RegRoot* root);

// Splits a key path at backslashes, dropping empty parts. False (with the
// reason) for a part longer than a key name may be, a line break in a
// name, or a path deeper than the limit.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts, std::string* why);

// The key at parts below root: null when it does not exist.
RegKeyNode* FindKey(RegTree& tree, RegRoot root, const std::vector<std::string>& parts);
// The key at parts below root, created with the missing keys above it.
// *created_in and *created_name name the highest key created (its parent
// and its name; *created_in null when every key existed), so that a caller
// can undo the creation.
RegKeyNode* CreateKey(RegTree& tree, RegRoot root, const std::vector<std::string>& parts,
                      RegKeyNode** created_in, std::string* created_name);

// Parses .reg text into tree (which the caller has cleared). Bad lines are
// returned and kept in the tree as comments.
std::vector<RegFileProblem> ParseRegText(const std::string& text, RegTree* tree);
// The tree as .reg text; ParseRegText of the result gives the same tree.
std::string FormatRegText(const RegTree& tree);

inline constexpr const char* kRegHeader = "Windows Registry Editor Version 5.00";

}  // namespace osl::internal
