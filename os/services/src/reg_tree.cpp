// The registry tree and its .reg text form: sections "[ROOT\path]" and
// "[-ROOT\path]", values "name"=... and @=..., deletions "name"=-, comments
// after ';' and backslash continuation of long hex lists. Text values are
// UTF-8 in memory; hex(1), hex(2) and hex(7) carry them as UTF-16LE.
#include <cstdio>

#include "reg_tree.h"

namespace osl::internal {

namespace {

// Indexed by the numeric value of RegRoot (RootName, ParseRootName), so the order must follow the
// enumeration.
constexpr std::array<const char*, kRootCount> kRootNames = {
    "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
    "HKEY_CURRENT_CONFIG"};
// The order in which the roots are written.
constexpr std::array<RegRoot, kRootCount> kSaveOrder = {
    RegRoot::kClassesRoot, RegRoot::kCurrentUser, RegRoot::kLocalMachine, RegRoot::kUsers,
    RegRoot::kCurrentConfig};

// Counting '\r' as blank lets Trim remove it, so files with CRLF line ends parse like those with
// LF. A line feed cannot occur in a line, since the text is split there.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The prefix must be given in lower case, because only the text is folded. Text that ends before
// the prefix does is no match.
bool StartsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (pos + i >= s.size()) return false;
    char c = s[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits from pos; false when there are none or more.
bool ParseHex32(const std::string& s, size_t* pos, uint32_t* out) {
  uint32_t v = 0;
  size_t n = 0;
  while (*pos < s.size() && HexDigit(s[*pos]) >= 0) {
    // Tested before the shift, so v never loses a digit: the ninth digit fails. *out is written
    // only after the loop; *pos may have moved even on failure.
    if (++n > 8) return false;
    v = v << 4 | static_cast<uint32_t>(HexDigit(s[(*pos)++]));
  }
  *out = v;
  return n > 0;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which Utf16ToUtf8 ensures. U+20AC
// takes three bytes: E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE bytes to UTF-8; false with the reason for an odd length or a
// lone surrogate.
bool Utf16ToUtf8(const std::vector<uint8_t>& in, std::string* out, std::string* why) {
  if (in.size() % 2) {
    *why = "odd number of bytes in UTF-16 text";
    return false;
  }
  out->clear();
  for (size_t i = 0; i < in.size(); i += 2) {
    uint32_t u = in[i] | in[i + 1] << 8;
    // A high surrogate needs a full second unit; at the end of the input it falls through to the
    // error below.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < in.size()) {
      uint32_t low = in[i + 2] | in[i + 3] << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The extra step of 2 skips the low half.
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) {
      *why = "unpaired surrogate in UTF-16 text";
      return false;
    }
    AppendUtf8(u, out);
  }
  return true;
}

// Decodes one UTF-8 sequence at s[*i]; false (one byte consumed) when it is
// not well formed.
bool NextCodePoint(const std::string& s, size_t* i, uint32_t* cp) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  // The caller must ensure *i < s.size(). The lead byte tells how many bytes follow and the
  // smallest value that needs that length.
  uint8_t b = byte(*i);
  int extra;
  uint32_t v, min;
  if (b < 0x80) {
    extra = 0, v = b, min = 0;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, v = b & 0x07, min = 0x10000;
  } else {
    ++*i;
    return false;
  }
  // The last byte of the sequence must lie inside the text. Consuming one byte on failure lets the
  // caller resume at the next byte, which may start a good sequence.
  if (*i + extra >= s.size()) {
    ++*i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    uint8_t c = byte(*i + k);
    if ((c & 0xC0) != 0x80) {
      ++*i;
      return false;
    }
    v = v << 6 | (c & 0x3F);
  }
  // Refuses overlong forms, values beyond Unicode and encoded surrogates. C0 80 decodes to 0,
  // below the minimum 0x80, and so is not accepted as a NUL.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
    ++*i;
    return false;
  }
  *i += extra + 1;
  *cp = v;
  return true;
}

// True for empty text. AppendValue asks this to learn whether Utf8ToUtf16 would replace anything.
bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    if (!NextCodePoint(s, &i, &cp)) return false;
  }
  return true;
}

// UTF-8 to UTF-16LE bytes; a malformed sequence becomes U+FFFD.
std::vector<uint8_t> Utf8ToUtf16(const std::string& s) {
  std::vector<uint8_t> out;
  auto unit = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    if (!NextCodePoint(s, &i, &cp)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper
      // bits give D83D and whose low ten bits give DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// A quoted text at s[*pos] == '"' with the escapes \\ and \"; *pos ends
// after the closing quote.
bool ParseQuoted(const std::string& s, size_t* pos, std::string* out, std::string* why) {
  // *pos moves only on success; on failure *out may hold the part read so far.
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
        out->push_back(s[++i]);
        continue;
      }
      *why = "backslash not followed by \\\\ or \\\"";
      return false;
    }
    out->push_back(c);
  }
  *why = "missing closing quote";
  return false;
}

// Escapes the two characters that ParseQuoted unescapes. A line break would split the line, so
// AppendValue does not pass text with one as a value.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void SkipBlanks(const std::string& s, size_t* pos) {
  while (*pos < s.size() && IsBlank(s[*pos])) ++*pos;
}

// The value text after '=': "text", dword:, hex: or hex(N):.
bool ParseValueData(const std::string& s, RegValue* value, std::string* why) {
  size_t pos = 0;
  if (s.empty()) {
    *why = "missing value after '='";
    return false;
  }
  if (s[0] == '"') {
    std::string text;
    if (!ParseQuoted(s, &pos, &text, why)) return false;
    if (pos != s.size()) {
      *why = "text after the closing quote";
      return false;
    }
    // Kept as the UTF-8 bytes of the file, without a terminator; "" gives empty data.
    value->type = kRegString;
    value->data.assign(text.begin(), text.end());
    return true;
  }
  if (StartsWithNoCase(s, 0, "dword:")) {
    pos = 6;
    uint32_t v;
    // Digits must reach the end of the text. "dword:1" becomes 01 00 00 00, the little-endian form
    // that AppendValue reads back.
    if (!ParseHex32(s, &pos, &v) || pos != s.size()) {
      *why = "a dword needs 1 to 8 hex digits";
      return false;
    }
    value->type = kRegDword;
    value->data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return true;
  }
  if (!StartsWithNoCase(s, 0, "hex")) {
    *why = "unknown value type";
    return false;
  }
  pos = 3;
  // Plain "hex:" is binary; a number in parentheses overrides this.
  uint32_t type = kRegBinary;
  if (pos < s.size() && s[pos] == '(') {
    ++pos;
    if (!ParseHex32(s, &pos, &type) || pos >= s.size() || s[pos] != ')') {
      *why = "bad hex(type): the type needs 1 to 8 hex digits";
      return false;
    }
    ++pos;
  }
  if (pos >= s.size() || s[pos] != ':') {
    *why = "unknown value type";
    return false;
  }
  ++pos;
  std::vector<uint8_t> bytes;
  SkipBlanks(s, &pos);
  // Blanks may stand around the commas. "hex:" with nothing after it skips the loop and gives an
  // empty value, which is also how AppendHexList writes one.
  while (pos < s.size()) {
    int hi = HexDigit(s[pos]);
    if (hi < 0) {
      *why = "bad hex byte";
      return false;
    }
    int v = hi;
    ++pos;
    // A single digit is a whole byte: "1,02" gives 01 02.
    if (pos < s.size() && HexDigit(s[pos]) >= 0) v = v << 4 | HexDigit(s[pos++]);
    bytes.push_back(static_cast<uint8_t>(v));
    SkipBlanks(s, &pos);
    if (pos == s.size()) break;
    if (s[pos] != ',') {
      *why = "bad hex byte";
      return false;
    }
    ++pos;
    SkipBlanks(s, &pos);
    if (pos == s.size()) {
      *why = "hex list ends with a comma";
      return false;
    }
  }
  // A type number without a name here is kept as it is, with its raw bytes, and AppendValue's
  // general form writes it back.
  value->type = static_cast<RegType>(type);
  if (type == kRegString || type == kRegExpandString || type == kRegMultiString) {
    std::string text;
    if (!Utf16ToUtf8(bytes, &text, why)) return false;
    // Single texts are kept without their terminator.
    if (type != kRegMultiString && !text.empty() && text.back() == '\0') text.pop_back();
    // A multi-string keeps its NULs, as they separate and end its texts; AppendValue therefore
    // adds none when it writes one.
    value->data.assign(text.begin(), text.end());
  } else {
    value->data = std::move(bytes);
  }
  return true;
}

// hex(...) lists of regedit's shape: at most about 80 columns a line,
// continued with ",\" and two blanks.
void AppendHexList(const std::string& prefix, const std::vector<uint8_t>& bytes, std::string* out) {
  std::string line = prefix;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    if (i > 0) {
      // With 75 characters so far, ",xx" makes 78 and a closing ",\" makes 80, which still fits;
      // 76 breaks the line. The first byte stays on the prefix's line however long the name is.
      if (line.size() + 5 > 80) {  // room for ",xx" and a closing ",\"
        *out += line + ",\\\n";
        line = "  ";
      } else {
        line += ",";
      }
    }
    line += hex;
  }
  *out += line + "\n";
}

// Picks a form that ParseValueData reads back to the same type. An empty name is the key's default
// value, written "@".
void AppendValue(const std::string& name, const RegValue& value, std::string* out) {
  std::string prefix = name.empty() ? "@=" : Quote(name) + "=";
  const std::vector<uint8_t>& d = value.data;
  std::string text(d.begin(), d.end());
  // Adds the terminator that single texts lack in memory; loading takes it off again.
  auto as_utf16 = [&](bool terminate) {
    std::vector<uint8_t> bytes = Utf8ToUtf16(text);
    if (terminate) bytes.insert(bytes.end(), {0, 0});
    return bytes;
  };
  char buf[32];
  switch (value.type) {
    case kRegString: {
      // A line break cannot stand in a quoted text; NULs are kept out of it
      // when the text converts without loss.
      bool line_break = text.find('\n') != std::string::npos;
      bool nul = text.find('\0') != std::string::npos;
      // A text with a NUL that is not valid UTF-8 stays quoted, since conversion would turn its
      // bad bytes into U+FFFD.
      if (line_break || (nul && IsValidUtf8(text))) {
        AppendHexList(prefix + "hex(1):", as_utf16(true), out);
      } else {
        *out += prefix + Quote(text) + "\n";
      }
      return;
    }
    case kRegDword:
      // A dword with another size cannot be written as "dword:"; it takes the general hex(type)
      // form below, which keeps its bytes.
      if (d.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08x", d[0] | d[1] << 8 | d[2] << 16 | d[3] << 24);
        *out += prefix + buf + "\n";
        return;
      }
      break;
    case kRegBinary:
      AppendHexList(prefix + "hex:", d, out);
      return;
    case kRegExpandString:
      AppendHexList(prefix + "hex(2):", as_utf16(true), out);
      return;
    case kRegMultiString:
      AppendHexList(prefix + "hex(7):", as_utf16(false), out);
      return;
    default:
      break;
  }
  std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<uint32_t>(value.type));
  AppendHexList(prefix + buf, d, out);
}

void AppendKey(const RegKeyNode& key, const std::string& path, bool is_root, std::string* out) {
  // Stops the whole subtree: generated keys come from the device scan, not from the file.
  if (key.generated) return;
  // An ordinary key gets its section even when empty, or it would be gone after loading. Roots and
  // scaffold keys need one only for values or notes; their subkeys are visited regardless.
  if (!(is_root || key.scaffold) || !key.values.empty() || !key.notes.empty()) {
    *out += "[" + path + "]\n";
    // Notes go above the values, so a comment that stood between two values moves to the top of
    // its section.
    for (const auto& note : key.notes) *out += note + "\n";
    for (const auto& [name, value] : key.values) AppendValue(name, value, out);
    *out += "\n";
  }
  for (const auto& [name, child] : key.subkeys)
    AppendKey(*child, path + "\\" + child->name, false, out);
}

void DeleteKey(RegTree& tree, RegRoot root, const std::vector<std::string>& parts) {
  // Needs at least one part; ParseRegText refuses to delete a root before it calls this. A missing
  // parent or key is no error, and subkeys go with the key that owns them.
  std::vector<std::string> parent_parts(parts.begin(), parts.end() - 1);
  RegKeyNode* parent = FindKey(tree, root, parent_parts);
  if (parent) parent->subkeys.erase(parts.back());
}

}  // namespace

// The result is null when there is no such subkey. The node stays owned by the map, so the pointer
// dies when the key is erased.
RegKeyNode* RegKeyNode::Child(const std::string& part) const {
  auto it = subkeys.find(part);
  return it == subkeys.end() ? nullptr : it->second.get();
}

// A linear search that ignores case, as values stand in the order they were added. Adding or
// erasing a value invalidates the iterator.
std::vector<std::pair<std::string, RegValue>>::iterator RegKeyNode::FindValue(
    const std::string& value_name) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (EqualNoCase(it->first, value_name)) return it;
  return values.end();
}

// Invalidates node pointers into the tree. If generated_from stayed, GenerateDeviceRegistry would
// find an unchanged scan and leave the cleared tree without its device keys.
void RegTree::Clear() {
  for (auto& root : roots) root = RegKeyNode();
  preamble.clear();
  generated_from.reset();
}

const char* RootName(RegRoot root) {
  return kRootNames[static_cast<int>(root)];
}

bool ParseRootName(const std::string& name, RegRoot* root) {
  for (int i = 0; i < kRootCount; ++i) {
    if (EqualNoCase(name, kRootNames[i])) {
      *root = static_cast<RegRoot>(i);
      return true;
    }
  }
  return false;
}

// Empty parts are dropped, so doubled, leading or trailing backslashes do no harm: "A\\B\" gives A
// and B. An empty path succeeds with no parts, meaning the root. On failure *parts holds the parts
// before the bad one.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts, std::string* why) {
  parts->clear();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string part = path.substr(start, end - start);
      if (part.size() > kMaxKeyNameLength) {
        *why = "key name longer than 255 characters";
        return false;
      }
      if (part.find('\n') != std::string::npos) {
        *why = "line break in a key name";
        return false;
      }
      // Checked before adding, so exactly kMaxKeyDepth parts are still accepted.
      if (parts->size() == kMaxKeyDepth) {
        *why = "key path deeper than 512 levels";
        return false;
      }
      parts->push_back(std::move(part));
    }
    start = end + 1;
  }
  return true;
}

// Without parts this returns the root itself; null as soon as one part is missing.
RegKeyNode* FindKey(RegTree& tree, RegRoot root, const std::vector<std::string>& parts) {
  RegKeyNode* key = &tree.Root(root);
  for (const auto& part : parts) {
    key = key->Child(part);
    if (!key) return nullptr;
  }
  return key;
}

// Creates the missing keys along the path and keeps existing ones. created_in and created_name
// report the topmost new key, so erasing that name from created_in undoes the call; created_in is
// null when nothing was new. When created_in is passed, created_name must be too.
RegKeyNode* CreateKey(RegTree& tree, RegRoot root, const std::vector<std::string>& parts,
                      RegKeyNode** created_in, std::string* created_name) {
  if (created_in) *created_in = nullptr;
  RegKeyNode* key = &tree.Root(root);
  for (const auto& part : parts) {
    RegKeyNode* child = key->Child(part);
    if (!child) {
      if (created_in && !*created_in) {
        *created_in = key;
        *created_name = part;
      }
      auto node = std::make_unique<RegKeyNode>();
      node->name = part;
      child = node.get();
      key->subkeys.emplace(part, std::move(node));
    }
    key = child;
  }
  return key;
}

// Merges the text into the tree without clearing it. A bad line does not stop the load: it is
// reported and kept as a comment, so saving does not lose it. Sections apply in order, so a key
// deleted by one section can be created again by a later one.
std::vector<RegFileProblem> ParseRegText(const std::string& input, RegTree* tree) {
  std::vector<RegFileProblem> problems;
  std::string text = input;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // UTF-8 byte-order mark

  std::vector<std::string> lines;
  // The loop runs at least once, so lines[0] exists even for empty input.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Trim(text.substr(start, end - start)));
    start = end + 1;
  }
  // A blank file is no problem; otherwise the first line must equal the header exactly, apart from
  // blanks around it.
  if (text.find_first_not_of(" \t\r\n") != std::string::npos && lines[0] != kRegHeader)
    problems.push_back({1, std::string("the first line is not \"") + kRegHeader + "\""});

  RegKeyNode* current = nullptr;  // the key of the section being read
  for (size_t i = 0; i < lines.size();) {
    int line_no = static_cast<int>(i) + 1;
    // Keeps the lines as read for the note below. The pointers stay valid because lines no longer
    // changes.
    std::vector<const std::string*> physical = {&lines[i]};
    std::string logical = lines[i++];
    if (logical.empty()) continue;
    // Comments belong to the section above them, or to the preamble when no key is current.
    if (logical[0] == ';') {
      (current ? current->notes : tree->preamble).push_back(logical);
      continue;
    }
    // Value lines continue on the next line after a final backslash.
    bool value_line = logical[0] == '"' || logical[0] == '@';
    while (value_line && logical.back() == '\\' && i < lines.size()) {
      logical.pop_back();
      physical.push_back(&lines[i]);
      logical += lines[i++];
    }

    std::string why;
    if (logical[0] == '[') {
      // Reset first, so that values below a bad or deleting section are reported as outside a key
      // and do not land in the previous one.
      current = nullptr;
      if (logical.back() != ']') {
        why = "missing ']' after the key name";
      } else {
        std::string inner = logical.substr(1, logical.size() - 2);
        bool remove = !inner.empty() && inner[0] == '-';
        if (remove) inner.erase(0, 1);
        // Without a backslash the whole text is the root name and the path is empty, which makes
        // the root itself current.
        size_t slash = inner.find('\\');
        RegRoot root;
        std::vector<std::string> parts;
        if (!ParseRootName(inner.substr(0, slash), &root)) {
          why = "unknown root key";
        } else if (!SplitKeyPath(slash == std::string::npos ? "" : inner.substr(slash + 1), &parts,
                                 &why)) {
        } else if (remove && parts.empty()) {
          why = "a root key cannot be deleted";
        } else if (remove) {
          DeleteKey(*tree, root, parts);
        } else {
          current = CreateKey(*tree, root, parts, nullptr, nullptr);
        }
      }
    } else if (value_line) {
      size_t pos = 0;
      std::string name;
      if (logical[0] == '@') {
        pos = 1;
      } else if (!ParseQuoted(logical, &pos, &name, &why)) {
        why = "value name: " + why;
      }
      if (why.empty()) {
        SkipBlanks(logical, &pos);
        if (pos >= logical.size() || logical[pos] != '=') why = "missing '=' after the value name";
      }
      if (why.empty() && !current) why = "value outside a key";
      if (why.empty()) {
        ++pos;
        SkipBlanks(logical, &pos);
        std::string data = logical.substr(pos);
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): no `why`, so current is set
        auto slot = current->FindValue(name);
        RegValue value;
        // Deleting a value that does not exist is silently accepted.
        if (data == "-") {
          if (slot != current->values.end()) current->values.erase(slot);
        } else if (ParseValueData(data, &value, &why)) {
          // A repeated name replaces the data in place and keeps the position and spelling of the
          // first one. If parsing fails, the old value stays.
          if (slot != current->values.end())
            slot->second = std::move(value);
          else
            current->values.emplace_back(name, std::move(value));
        }
      }
    } else if (logical == kRegHeader) {
      // The header (again, in concatenated exports).
    } else {
      why = "unrecognised line";
    }

    if (!why.empty()) {
      problems.push_back({line_no, why});
      // The notes start with ';', so a saved file loads them as comments and does not report the
      // same problem again. A continued value keeps its separate lines.
      std::vector<std::string>& kept = current ? current->notes : tree->preamble;
      kept.push_back("; not loaded (line " + std::to_string(line_no) + ": " + why + "):");
      for (const std::string* p : physical) kept.push_back(p->empty() ? ";" : ";   " + *p);
    }
  }
  return problems;
}

// The preamble goes before the first section, so that loading finds it there again and does not
// attach it to a key.
std::string FormatRegText(const RegTree& tree) {
  std::string out = std::string(kRegHeader) + "\n\n";
  if (!tree.preamble.empty()) {
    for (const auto& note : tree.preamble) out += note + "\n";
    out += "\n";
  }
  for (RegRoot root : kSaveOrder)
    AppendKey(tree.roots[static_cast<int>(root)], RootName(root), true, &out);
  return out;
}

}  // namespace osl::internal
