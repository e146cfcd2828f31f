#pragma once
// CUserStore: the per-user store of typed settings that stands in for the
// current user's registry hive. It keeps the registry's shape (keys named by
// "\"-separated paths, each holding named values of a type) in one text file
// per user, written as a whole and atomically.
//
// Key and value names compare without regard to ASCII case, as the registry
// does; names are listed with the spelling they were first stored with.
//
// File (see README.md beside this file): lines "[key path]" open a key,
// lines  "name"=type:data  hold its values; ";" starts a comment line.
//   "Text"=sz:"a \"quoted\" text\n"     string (REG_SZ)
//   "Path"=expand:"$HOME/x"             expandable string (REG_EXPAND_SZ)
//   "Count"=dword:0000000c              32-bit number (REG_DWORD), hexadecimal
//   "Raw"=hex:01,02,ff                  raw bytes (REG_BINARY)
// Quoted texts escape "\\", "\"", and every byte below 0x20 or 0x7F as \xHH
// (\n, \r and \t have their short forms).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CUserStore {
 public:
  enum DataType { kNone = 0, kString = 1, kExpandString = 2, kBinary = 3, kDword = 4 };

  // Larger store files are refused: the store holds a few hundred values.
  static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

  // The store of the current user: $XDG_CONFIG_HOME (when it is an absolute
  // path, else ~/.config) + "/Quennel Labs Inc/ZORVANTA/UserSettings.reg".
  static std::string DefaultPath();

  explicit CUserStore(std::string filePath) : path_(std::move(filePath)) {}
  const std::string& path() const { return path_; }

  // Reads the file. A missing file is an empty store (true). False when the
  // file exists but cannot be read or is too large; the store is then empty
  // and must not be saved over the file. Lines that do not parse are left
  // out, each reported through the problem list.
  bool Load();
  // Writes the whole store atomically, creating the folder (mode 0700) when
  // it is missing. False, with *error set and the old file kept, on failure.
  bool Save(std::string* error = nullptr) const;

  void Parse(std::string_view text);
  std::string ToText() const;
  // Lines that Load or Parse left out, with their line numbers.
  const std::vector<std::string>& problems() const { return problems_; }

  // Whether the store holds no key at all.
  bool Empty() const { return keys_.empty(); }
  bool KeyExists(std::string_view key) const;
  // Creates the key and every key above it. False when the path has an
  // empty part or a control byte, which the file cannot hold.
  bool CreateKey(std::string_view key);
  // Names of the key's values and of its direct sub-keys, in stored order.
  std::vector<std::string> GetValueNames(std::string_view key) const;
  std::vector<std::string> GetKeyNames(std::string_view key) const;

  bool ValueExists(std::string_view key, std::string_view name) const;
  DataType GetDataType(std::string_view key, std::string_view name) const;
  // The value's content when it is of a fitting type, else nothing: a text
  // for kString and kExpandString, a number for kDword.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  std::optional<std::int32_t> ReadInteger(std::string_view key, std::string_view name) const;

  // Writes replace a value of the name, whatever its type; the key must
  // exist (false otherwise).
  bool WriteString(std::string_view key, std::string_view name, std::string_view text);
  bool WriteExpandString(std::string_view key, std::string_view name, std::string_view text);
  bool WriteInteger(std::string_view key, std::string_view name, std::int32_t number);
  bool WriteBinary(std::string_view key, std::string_view name, std::string_view bytes);

 private:
  struct Value {
    std::string name;
    DataType type;
    std::string data;  // text, raw bytes, or the 4 little-endian bytes of a dword
  };
  struct Key {
    std::string path;  // as first spelled
    std::vector<Value> values;
    // Lower-cased value name -> index in values.
    std::map<std::string, std::size_t, std::less<>> index;
  };

  const Key* FindKey(std::string_view key) const;
  Key* FindKey(std::string_view key);
  const Value* FindValue(std::string_view key, std::string_view name) const;
  bool Write(std::string_view key, std::string_view name, DataType type, std::string data);
  bool ParseValueLine(std::string_view line, Key* key);

  std::string path_;
  // Keyed by the lower-cased path, which is also the order of the file.
  std::map<std::string, Key> keys_;
  std::vector<std::string> problems_;
};
