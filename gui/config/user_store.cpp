/*
 * Keeps per-user settings as a tree of keys, each holding named, typed values, both in memory and
 * in a line-based text file. Load reads the file and Parse rebuilds the keys from it, recording
 * one message per bad line in problems_ instead of failing; Save creates any missing folders and
 * writes ToText's rendering atomically. keys_ is ordered by lowercased path, so lookups ignore
 * ASCII case while each Key keeps the spelling it was created with. Values keep their insertion
 * order, with an index from lowercased name to position. Writes need an existing key, so CreateKey
 * must come first.
 */
#include "gui/config/user_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gui/config/atomic_file.h"
#include "gui/config/quoted_text.h"

namespace {

// Including '\r' here lets files with CRLF line ends parse the same as files with LF line ends.
constexpr std::string_view kBlanks = " \t\r";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An all-blank string gives empty; otherwise the result runs from the first to the last non-blank
// character, e.g. "  a b\r" gives "a b".
std::string_view Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

bool HasControlByte(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool IsStorableKeyPath(std::string_view key) {
  if (key.empty() || HasControlByte(key)) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = key.find('\\', start);
    std::string_view part = key.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty() || Trim(part).size() != part.size()) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Little-endian: 0x12345678 becomes bytes 78 56 34 12. DwordOf reverses this and reads exactly
// four bytes, so its argument must hold at least four.
std::string DwordBytes(std::uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

std::uint32_t DwordOf(const std::string& b) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
  return v;
}

// Accepts one to eight hex digits with no prefix, so every value fits 32 bits: "1f" gives 31. An
// empty string, nine digits or any non-hex character fails and leaves out unchanged.
bool ParseDword(std::string_view s, std::string* out) {
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexValue(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *out = DwordBytes(v);
  return true;
}

// Reads comma-separated two-digit pairs: "0a,ff" gives bytes 10 and 255, and empty text gives no
// bytes. A lone digit, a trailing comma, a blank or a missing comma fails, and out changes only on
// success.
bool ParseHexBytes(std::string_view s, std::string* out) {
  std::string bytes;
  while (!s.empty()) {
    if (s.size() < 2 || HexValue(s[0]) < 0 || HexValue(s[1]) < 0) return false;
    bytes += static_cast<char>(HexValue(s[0]) * 16 + HexValue(s[1]));
    s.remove_prefix(2);
    if (s.empty()) break;
    if (s[0] != ',' || s.size() == 1) return false;
    s.remove_prefix(1);
  }
  *out = std::move(bytes);
  return true;
}

// Creates each missing folder of path with mode 0700.
bool MakeFolders(const std::string& path, std::string* error) {
  // Calls mkdir on every prefix that ends just before a '/' and on the whole path; starting at 1
  // skips the empty prefix of an absolute path. "/a/b" makes "/a", then "/a/b", and EEXIST counts
  // as done.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "Creating the folder '" + part + "' failed: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string CUserStore::DefaultPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; otherwise the base is HOME, then the password
  // entry's home folder, then "/", with ".config" appended.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/Quennel Labs Inc/ZORVANTA/UserSettings.reg";
}

bool CUserStore::Load() {
  keys_.clear();
  problems_.clear();
  std::string text;
  // A read failing with ENOENT gives true, so a missing file loads as an empty store; any other
  // failure gives false. Either way the keys and problems were cleared first.
  if (!ReadWholeFile(path_, kMaxFileBytes, &text)) return errno == ENOENT;
  Parse(text);
  return true;
}

bool CUserStore::Save(std::string* error) const {
  std::size_t slash = path_.find_last_of('/');
  // slash > 0 skips making folders for a file directly under the root, and a path with no slash
  // gets no folders made.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path_.substr(0, slash), error)) {
    return false;
  }
  return WriteFileAtomically(path_, ToText(), error);
}

void CUserStore::Parse(std::string_view text) {
  keys_.clear();
  problems_.clear();
  Key* current = nullptr;
  int lineNumber = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline, in which case the whole remainder is taken.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == ';') continue;
    auto problem = [&](const char* what) {
      problems_.push_back("line " + std::to_string(lineNumber) + ": " + what);
    };
    if (line.front() == '[') {
      // Cleared before the checks, so after a bad key line each following value line is reported
      // as outside a key instead of going into the key opened earlier.
      current = nullptr;
      if (line.back() != ']') {
        problem("key line without \"]\"");
        continue;
      }
      std::string_view key = line.substr(1, line.size() - 2);
      if (!CreateKey(key)) {
        problem("key path that cannot be stored");
        continue;
      }
      // A key seen earlier under another spelling is reused, so repeated sections merge into one
      // key.
      current = FindKey(key);
      continue;
    }
    if (current == nullptr) {
      problem("value outside a key");
      continue;
    }
    if (!ParseValueLine(line, current)) problem("value line that does not parse");
  }
}

// Expects a quoted name, then '=', then type:data, split at the first colon. sz and expand take
// quoted text that must end the line, dword takes ParseDword's digits and hex takes ParseHexBytes'
// pairs; any other type fails. A repeated name, in any case, replaces the earlier value's type and
// data.
bool CUserStore::ParseValueLine(std::string_view line, Key* key) {
  std::size_t pos = 0;
  std::string name;
  if (!ParseQuotedText(line, &pos, &name)) return false;
  std::string_view rest = line.substr(pos);
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view type = rest.substr(0, colon);
  std::string_view data = rest.substr(colon + 1);
  Value value{name, kNone, {}};
  if (type == "sz" || type == "expand") {
    value.type = type == "sz" ? kString : kExpandString;
    std::size_t p = 0;
    if (!ParseQuotedText(data, &p, &value.data) || p != data.size()) return false;
  } else if (type == "dword") {
    value.type = kDword;
    if (!ParseDword(data, &value.data)) return false;
  } else if (type == "hex") {
    value.type = kBinary;
    if (!ParseHexBytes(data, &value.data)) return false;
  } else {
    return false;
  }
  return Write(key->path, value.name, value.type, std::move(value.data));
}

// Writes each key, including empty ancestors made by CreateKey, in the order of lowercased paths
// but under its stored spelling, with values in insertion order. A dword always takes eight
// lowercase digits (31 gives 0000001f), and binary and any other type take comma-separated pairs.
std::string CUserStore::ToText() const {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "; Per-user settings of ZORVANTA. Written by the program as a whole.\n";
  for (const auto& [lower, key] : keys_) {
    out += "\n[" + key.path + "]\n";
    for (const Value& v : key.values) {
      out += QuoteText(v.name) + "=";
      switch (v.type) {
        case kString:
          out += "sz:" + QuoteText(v.data);
          break;
        case kExpandString:
          out += "expand:" + QuoteText(v.data);
          break;
        case kDword: {
          // Dword data comes from DwordBytes or ParseDword, so it holds the four bytes DwordOf
          // reads.
          std::uint32_t d = DwordOf(v.data);
          out += "dword:";
          for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(d >> shift) & 15];
          break;
        }
        default: {
          out += "hex:";
          for (std::size_t i = 0; i < v.data.size(); ++i) {
            auto c = static_cast<unsigned char>(v.data[i]);
            if (i != 0) out += ',';
            out += kHex[c >> 4];
            out += kHex[c & 15];
          }
        }
      }
      out += '\n';
    }
  }
  return out;
}

const CUserStore::Key* CUserStore::FindKey(std::string_view key) const {
  auto it = keys_.find(Lower(key));
  return it == keys_.end() ? nullptr : &it->second;
}

CUserStore::Key* CUserStore::FindKey(std::string_view key) {
  auto it = keys_.find(Lower(key));
  return it == keys_.end() ? nullptr : &it->second;
}

bool CUserStore::KeyExists(std::string_view key) const { return FindKey(key) != nullptr; }

bool CUserStore::CreateKey(std::string_view key) {
  if (!IsStorableKeyPath(key)) return false;
  // "A\B\C" adds "a", "a\b" and "a\b\c", each with the spelling given. try_emplace leaves an
  // existing key's spelling and values untouched, and the ++sep steps past the backslash just
  // found.
  for (std::size_t sep = 0;; ++sep) {
    sep = key.find('\\', sep);
    std::string_view upTo = key.substr(0, sep);
    keys_.try_emplace(Lower(upTo), Key{std::string(upTo), {}, {}});
    if (sep == std::string_view::npos) return true;
  }
}

std::vector<std::string> CUserStore::GetValueNames(std::string_view key) const {
  std::vector<std::string> names;
  if (const Key* k = FindKey(key)) {
    for (const Value& v : k->values) names.push_back(v.name);
  }
  return names;
}

// Returns only direct children, sorted by lowercase name but in stored spelling. Scanning starts
// at the first path with the prefix and stops at the first without it, skipping deeper paths:
// under "a", the keys "a\b", "a\b\c" and "a\d" give "b" and "d".
std::vector<std::string> CUserStore::GetKeyNames(std::string_view key) const {
  std::vector<std::string> names;
  const std::string prefix = Lower(key) + "\\";
  for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
    names.push_back(it->second.path.substr(prefix.size()));
  }
  return names;
}

const CUserStore::Value* CUserStore::FindValue(std::string_view key, std::string_view name) const {
  const Key* k = FindKey(key);
  if (k == nullptr) return nullptr;
  auto it = k->index.find(Lower(name));
  return it == k->index.end() ? nullptr : &k->values[it->second];
}

bool CUserStore::ValueExists(std::string_view key, std::string_view name) const {
  return FindValue(key, name) != nullptr;
}

CUserStore::DataType CUserStore::GetDataType(std::string_view key, std::string_view name) const {
  const Value* v = FindValue(key, name);
  return v == nullptr ? kNone : v->type;
}

std::optional<std::string> CUserStore::ReadString(std::string_view key,
                                                  std::string_view name) const {
  const Value* v = FindValue(key, name);
  // A value of another type gives nullopt rather than a conversion; both string kinds read alike.
  if (v == nullptr || (v->type != kString && v->type != kExpandString)) return std::nullopt;
  return v->data;
}

std::optional<std::int32_t> CUserStore::ReadInteger(std::string_view key,
                                                    std::string_view name) const {
  const Value* v = FindValue(key, name);
  if (v == nullptr || v->type != kDword) return std::nullopt;
  // The stored bits are read as signed, so ff ff ff ff reads as -1.
  return static_cast<std::int32_t>(DwordOf(v->data));
}

bool CUserStore::Write(std::string_view key, std::string_view name, DataType type,
                       std::string data) {
  Key* k = FindKey(key);
  if (k == nullptr) return false;
  // The lowercased name maps to the next free position. If it is new, push_back fills that slot;
  // otherwise the value keeps its first spelling and position and only its type and data change. A
  // missing key gives false, because Write never creates keys.
  auto [it, added] = k->index.emplace(Lower(name), k->values.size());
  if (added) {
    k->values.push_back(Value{std::string(name), type, std::move(data)});
  } else {
    k->values[it->second].type = type;
    k->values[it->second].data = std::move(data);
  }
  return true;
}

bool CUserStore::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  return Write(key, name, kString, std::string(text));
}

bool CUserStore::WriteExpandString(std::string_view key, std::string_view name,
                                   std::string_view text) {
  return Write(key, name, kExpandString, std::string(text));
}

bool CUserStore::WriteInteger(std::string_view key, std::string_view name, std::int32_t number) {
  return Write(key, name, kDword, DwordBytes(static_cast<std::uint32_t>(number)));
}

bool CUserStore::WriteBinary(std::string_view key, std::string_view name, std::string_view bytes) {
  return Write(key, name, kBinary, std::string(bytes));
}
