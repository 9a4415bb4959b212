// brackenvolde/config_loader.hpp — the bot's settings: built-in defaults, the user's config.json
// merged over them, validation with exact messages, saving, and account roles.
// A ConfigNode never changes after construction, so any thread may read one. init_config
// may run again while other threads read: each accessor reads one consistent snapshot.
// Failures are exceptions; nothing is logged.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <brackenvolde/export.hpp>
#include <brackenvolde/input_limits.hpp>
#include <brackenvolde/json_value.hpp>

namespace bv::config_loader {

// The whole configuration with its defaults: schema and fallback values in one tree.
bv_config_export extern const JsonValue DEFAULTS;

// Dollars per point by instrument root ("MES" 0.5, "ES" 50.0, ...).
bv_config_export extern const JsonValue POINT_VALUES;

// "~/.config/brackenvolde/config.json" expanded; HOME is read on first use, then kept.
struct bv_config_export DefaultConfigPath {
  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT: reads like a constant
};
inline constexpr DefaultConfigPath DEFAULT_CONFIG_PATH{};

// Every problem found, in order; what() is "Config validation failed:" and one
// "\n  - <problem>" line per problem.
class bv_config_export ValidationError : public std::runtime_error {
 public:
  explicit ValidationError(std::vector<std::string> problems);
  ~ValidationError() override;
  const std::vector<std::string>& problems() const noexcept { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// A value of the wrong JSON kind where the loader needs a particular one: a top level
// or section that is not an object, a checked setting that is not a number.
class bv_config_export ConfigTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~ConfigTypeError() override;
};

// An accessor called before init_config has set the current configuration.
class bv_config_export NotInitializedError : public std::logic_error {
 public:
  NotInitializedError();
  ~NotInitializedError() override;
};

class ConfigNode;
using ConfigNodePtr = std::shared_ptr<const ConfigNode>;

// One member of a node: a node (an object), a list (an array whose object elements are
// nodes and whose other elements are plain values), or a plain value.
class bv_config_export ConfigMember {
 public:
  bool is_node() const noexcept;
  bool is_list() const noexcept;
  // Throw ConfigTypeError when the member is of another kind.
  const ConfigNode& node() const;
  const ConfigNodePtr& node_ptr() const;
  const std::vector<ConfigMember>& list() const;
  // The raw JSON of the member, whatever its kind.
  const JsonValue& value() const noexcept { return *raw_; }

  // Shortcuts: the member `key` of this node member; element i of this list member.
  const ConfigMember& attr(std::string_view key) const;
  const ConfigMember& at(std::size_t i) const;

 private:
  friend class ConfigNode;
  const JsonValue* raw_ = nullptr;
  std::variant<std::monostate, ConfigNodePtr, std::vector<ConfigMember>> kind_;
};

// Wraps one JSON object. Members are built once, at construction; children share the
// wrapped tree, so copies are cheap and navigation never copies JSON.
class bv_config_export ConfigNode {
 public:
  // Throws ConfigTypeError when data is not an object, JsonDepthError when it is nested
  // too deeply to walk.
  explicit ConfigNode(JsonValue data);

  // Member access; std::out_of_range when the key is missing.
  const ConfigMember& attr(std::string_view key) const;
  // Member access along a dotted key path: path("brokers.projectx.accounts").
  const ConfigMember& path(std::string_view dotted) const;
  // Item access: the raw value; std::out_of_range when the key is missing.
  const JsonValue& operator[](std::string_view key) const;
  bool contains(std::string_view key) const;
  // The raw value, or fallback when the key is missing (a null value stays null).
  JsonValue get(std::string_view key, JsonValue fallback = nullptr) const;
  // A plain copy of the wrapped object, keys in order.
  JsonValue to_dict() const;
  // "ConfigNode(" + value_text(_data) + ")".
  std::string text() const;
  // The wrapped object exactly as supplied.
  const JsonValue& _data() const noexcept { return *data_; }

  // A child over part of root's tree (the root itself when data is null). Key can only be
  // made by ConfigNode itself; the constructor is public so that one allocation
  // (make_shared) holds node and count.
  class ChildKey {
    friend class ConfigNode;
    ChildKey() = default;
  };
  ConfigNode(ChildKey, std::shared_ptr<const JsonValue> root, const JsonValue* data);

 private:
  std::shared_ptr<const JsonValue> root_;
  const JsonValue* data_;
  std::vector<std::pair<std::string_view, ConfigMember>> members_;
};

// No real configuration comes near this; a larger file is refused unread.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = std::size_t{16} << 20;

// An empty path means DEFAULT_CONFIG_PATH. Throws ValidationError, ConfigTypeError,
// nlohmann::json::parse_error (broken file), JsonDepthError, bv::RefusedFileError (not a
// regular file, or over MAX_CONFIG_FILE_BYTES), or std::filesystem::filesystem_error /
// std::system_error (cannot read, cannot create the directory).
bv_config_export ConfigNode load_config(const std::string& path = {});

// What load_config returns for an existing file whose text parses to parsed, for a caller
// that has read and parsed the file itself, to look at what it says before loading it:
// the same configuration or the same ValidationError or ConfigTypeError (a top level that
// is not an object included). Reads and creates nothing. parsed must be nested no deeper
// than MAX_JSON_DEPTH, as parse_json ensures: the merge recurses.
bv_config_export ConfigNode load_parsed_config(JsonValue parsed);

// The steps load_config takes, for a caller that works on a tree itself (the configuration
// tool, a setup page): the file's tree merged over DEFAULTS, its paths expanded, its
// problems listed. Each leaves its arguments unchanged; none touches a file.

// A new object: base with override merged in key by key. Where both hold an object under a
// key the two merge; anything else in override (an array or null included) replaces base's
// value; keys new to base are appended in override's order. Throws ConfigTypeError when
// either is not an object, JsonDepthError when either is nested deeper than MAX_JSON_DEPTH.
bv_config_export JsonValue _deep_merge(const JsonValue& base, const JsonValue& override);

// A new object, data with every string under a key that ends in "_file" or "_path", or
// holds "file" in any case, home-expanded (HOME is read at each call, or the account's home
// from the password database when it is unset), in objects at any depth and in objects
// inside arrays; a string directly inside an array is left alone. Throws ConfigTypeError
// when data is not an object, JsonDepthError when it is nested deeper than MAX_JSON_DEPTH.
bv_config_export JsonValue _expand_paths(const JsonValue& data);

// Every problem of a merged configuration, in check order, as ValidationError lists them;
// empty when it is valid. skip_account_check leaves out the ProjectX account checks, as
// load_config does when there is no file. Throws ConfigTypeError when data, or a section the
// checks read, is not an object, or a checked value is not a number.
bv_config_export std::vector<std::string> _validate_config(const JsonValue& data,
                                                           bool skip_account_check = false);

// The ranges _validate_config holds whole numbers to, both ends included.
struct IntegerRange {
  long long low;
  long long high;
};
inline constexpr IntegerRange PORT_RANGE{1, 65535};      // server.port
inline constexpr IntegerRange EOD_HOUR_RANGE{0, 23};     // strategy.eod_flatten.hour
inline constexpr IntegerRange EOD_MINUTE_RANGE{0, 59};   // strategy.eod_flatten.minute

// Writes node.to_dict() in the file's text form, atomically: a crash leaves the old file
// or the new one. An empty path means DEFAULT_CONFIG_PATH. Holds the file's ConfigFileLock
// while it writes, unless the calling thread holds it already. Throws std::system_error,
// std::filesystem::filesystem_error or ConfigLockTimeout (after SAVE_LOCK_WAIT).
bv_config_export void save_config(const ConfigNode& data, const std::string& path = {});

// Another program holds the lock of a configuration file for longer than a caller waits.
class bv_config_export ConfigLockTimeout : public std::runtime_error {
 public:
  explicit ConfigLockTimeout(const std::string& lock_path);
  ~ConfigLockTimeout() override;
};

// The exclusive lock of one configuration file, held from construction to destruction, so
// that a read-change-save is never interleaved with another one, in this process or
// another. The lock is a file beside the one it guards (".config.json.lock", mode 0600,
// kept afterwards): a save renames a new file over the old, so a lock on the file itself
// would be on an inode the next reader never opens. A symbolic link is resolved first, as
// save_config does. The folder is created if missing. Waits up to `wait`, then throws
// ConfigLockTimeout; std::system_error when the lock file cannot be opened. In a folder
// where no file can be created (read-only), nothing can be saved either: no lock is taken
// and the save reports the error.
class bv_config_export ConfigFileLock {
 public:
  ConfigFileLock(const std::string& path, std::chrono::milliseconds wait);
  ~ConfigFileLock();
  ConfigFileLock(const ConfigFileLock&) = delete;
  ConfigFileLock& operator=(const ConfigFileLock&) = delete;

 private:
  std::string lock_path_;
  int fd_ = -1;
};

// How long save_config waits for the lock that another program holds.
inline constexpr std::chrono::seconds SAVE_LOCK_WAIT{30};

// load_config, then makes the result the current configuration (replacing any earlier
// one; nodes already handed out stay valid). Returns the new current configuration.
bv_config_export ConfigNodePtr init_config(const std::string& path = {});

// The current configuration; throws NotInitializedError before init_config.
bv_config_export ConfigNodePtr current_config();

// Role accessors over one snapshot of the current configuration; each throws
// NotInitializedError before init_config. Returned nodes keep their snapshot alive.
bv_config_export std::vector<ConfigNodePtr> get_accounts();
bv_config_export ConfigNodePtr get_leader_account();  // nullptr when no account is enabled
bv_config_export std::vector<ConfigNodePtr> get_order_routing_accounts();
bv_config_export JsonValue is_test_mode();
bv_config_export JsonValue get_test_account_id();

}  // namespace bv::config_loader
