/*
 * Checks loading a configuration file, from text on disk to a merged and expanded tree, and saving
 * that tree back. The loading tests cover the merge with the defaults, the kinds of error, the
 * limits on file size and nesting, and the expansion of home paths. The saving tests look at the
 * directory afterwards: a failed save must leave the old file whole, temporary files must go, and
 * links and file modes must survive. The last fixture covers the default path, which depends on
 * HOME and is fixed once for the process.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"
#include "tests/support/temp_home.hpp"

namespace bv::config_loader {
namespace {

namespace fs = std::filesystem;

// Walks the whole object and keeps the last key seen; an empty object gives an empty string.
std::string last_key(const JsonValue& object) {
  std::string last;
  for (const auto& [key, value] : object.items()) last = key;
  return last;
}

class LoadConfig : public ::testing::Test {
 protected:
  // Errors from load_config pass straight through, so a test can wrap this call in EXPECT_THROW.
  ConfigNode load(const std::string& text) {
    testing::write_text(path_, text);
    return load_config(path_.string());
  }

  // Members are initialised in the order they are declared: dir_ needs home_, and path_ needs
  // dir_, so these lines must not be reordered.
  testing::TempHome home_;
  fs::path dir_ = home_.path() / "settings";
  fs::path path_ = dir_ / "config.json";
  std::string h_ = home_.path().string();

  // write_text does not create directories, so the folder has to exist before the first load.
  void SetUp() override { fs::create_directories(dir_); }
};

TEST_F(LoadConfig, MissingFileGivesExpandedDefaultsAndCreatesOnlyTheDirectory) {
  // Two levels of directory do not exist, so the loader has to create the whole chain and not just
  // the last one.
  const fs::path nested = home_.path() / "a" / "b" / "config.json";
  const ConfigNode node = load_config(nested.string());
  EXPECT_TRUE(fs::is_directory(nested.parent_path()));
  EXPECT_FALSE(fs::exists(nested));
  JsonValue want = _expand_paths(DEFAULTS);
  EXPECT_EQ(node.to_dict(), want);
  EXPECT_EQ(node.path("brokers.tradovate.credentials_file").value(), h_ + "/.config/tradovate/credentials.json");
}

TEST_F(LoadConfig, FileOutcomes) {
  // A null validation_message means that the text must load without an error.
  struct Case { const char* text; const char* validation_message; };
  // Problems are collected and reported together: port 0 and the MES contracts give two lines in
  // one exception. That file sets only the total of 2, and the 3 trim contracts in the message
  // come from the defaults, so the check runs on the merged tree. The last row shows that a null
  // port passes.
  const Case cases[] = {
      {"{}", nullptr},
      {R"({"brokers": {"projectx": {"enabled": true}}})",
       "Config validation failed:\n  - brokers.projectx.accounts is empty but projectx is enabled"},
      {R"({"brokers": {"tradovate": {"enabled": true}}})",
       "Config validation failed:\n  - brokers.tradovate.account_id required when enabled\n"
       "  - brokers.tradovate.account_spec required when enabled"},
      {R"({"server": {"port": 0}, "strategy": {"mes": {"contracts": 2}}})",
       "Config validation failed:\n  - server.port must be 1-65535, got 0\n"
       "  - MES trim contracts (3) exceed total contracts (2)"},
      {R"({"server": {"port": null}, "strategy": {"es": {"contracts": 2}}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.validation_message == nullptr) {
      EXPECT_NO_THROW(load(c.text));
      continue;
    }
    try {
      load(c.text);
      ADD_FAILURE() << "no ValidationError";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), c.validation_message);
    }
  }
}

TEST_F(LoadConfig, BrokenFilesFailWithTheirOwnErrorKinds) {
  struct Case { const char* text; const char* kind; };
  // A value of the wrong type, such as the port as text, must give a type error and not a
  // validation error. The files whose top level is an array or a text are good JSON, so they fail
  // by type and not in the parser.
  const Case cases[] = {
      {"", "parse"},
      {"{\"server\": {\"port\": 5555,}}", "parse"},
      {"{\n  \"server\": \n}", "parse"},
      {"[1, 2]", "type"},
      {"\"text\"", "type"},
      {R"({"server": {"port": "5555"}})", "type"},
      {R"({"contracts": []})", "type"},
      {R"({"contracts": {"mnq": "MNQ"}})", "type"},
      {R"({"brokers": null})", "type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // As a std::string this compares by content; two const char pointers would be compared by
    // address.
    const std::string kind = c.kind;
    try {
      load(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const nlohmann::json::parse_error& e) {
      EXPECT_EQ(kind, "parse") << e.what();
    } catch (const ConfigTypeError& e) {
      EXPECT_EQ(kind, "type") << e.what();
    } catch (const ValidationError& e) {
      ADD_FAILURE() << "validation error: " << e.what();
    }
  }
}

TEST_F(LoadConfig, EqualsTheStepsAppliedOneByOne) {
  // The text mixes the awkward cases of a merge: unknown keys at several levels, an array with an
  // object inside, null and 5 in place of whole sections, and paths that need expanding.
  const char* const text = R"({"zzz": [1, {"a_file": "~/z"}], "server": {"extra": {"k": 1}, "port": 6000},
      "brokers": {"rithmic": null, "projectx": {"accounts": [{"id": 1}], "new": {}}},
      "contracts": {"nq": {"search_text": "N", "x": 1}, "mes": {"instrument": "M2"}},
      "strategy": {"mes": {"contracts": 9, "tp_points": 2.5}, "eod_flatten": {"hour": 1}},
      "alerts": 5, "logging": {"log_file": "~/l.log"}})";
  // The expected tree is built in the loader's order: merge over the defaults, derive the search
  // texts, expand the paths. In mes the file changes the instrument to M2, so the search text
  // follows it; mnq keeps its default instrument and gets MNQ.
  JsonValue want = _deep_merge(DEFAULTS, JsonValue::parse(text));
  want["contracts"]["mes"]["search_text"] = "M2";
  want["contracts"]["mnq"]["search_text"] = "MNQ";
  want = _expand_paths(want);
  const JsonValue got = load(text).to_dict();
  EXPECT_EQ(got, want);
  EXPECT_EQ(to_json_text(got), to_json_text(want));  // the same key order
}

TEST_F(LoadConfig, ParseErrorNamesLineAndColumn) {
  try {
    load("{\n  \"server\": {\"port\": 5555,}\n}");
    FAIL() << "loaded";
  } catch (const nlohmann::json::parse_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2, column"), std::string::npos) << e.what();
  }
}

TEST_F(LoadConfig, UnreadableFileIsAnErrorNotTheDefaults) {
  fs::create_directories(path_);  // a directory where the file should be
  // Only a file that does not exist may fall back to the defaults. If this did too, a later save
  // could replace settings that merely could not be read.
  EXPECT_THROW(load_config(path_.string()), std::system_error);
}

// What is not a regular file, or is larger than any real configuration, is refused before
// it is read: a FIFO would block the reader, /dev/zero would fill its memory.
TEST_F(LoadConfig, RefusesSpecialAndHugeFilesUnread) {
  const fs::path fifo = dir_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.json";
  testing::write_text(big, "{}");
  // The file still begins with valid JSON and is one byte over the cap, so its size alone is the
  // reason for the refusal.
  fs::resize_file(big, MAX_CONFIG_FILE_BYTES + 1);
  struct Case { std::string path; RefusedFileError::Reason reason; std::string message; };
  // /dev/null could be read without harm to the process, but it is not a regular file either, so
  // it gets the same refusal.
  const Case cases[] = {
      {fifo.string(), RefusedFileError::Reason::not_regular_file, fifo.string() + " is not a regular file"},
      {"/dev/zero", RefusedFileError::Reason::not_regular_file, "/dev/zero is not a regular file"},
      {"/dev/null", RefusedFileError::Reason::not_regular_file, "/dev/null is not a regular file"},
      {big.string(), RefusedFileError::Reason::too_large, big.string() + " is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      load_config(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const RefusedFileError& error) {
      EXPECT_EQ(error.reason(), c.reason);
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // The refusal must leave the FIFO itself in place.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(LoadConfig, AFileOfExactlyTheCapLoads) {
  std::string text = R"({"server": {"port": 6000}})";
  // Spaces after the closing brace are plain JSON whitespace, so the text grows to the exact cap
  // and still holds one object. One more space below takes it over.
  text.resize(MAX_CONFIG_FILE_BYTES, ' ');
  EXPECT_EQ(load(text).path("server.port").value(), 6000);
  text += " ";
  EXPECT_THROW(load(text), RefusedFileError);
}

TEST_F(LoadConfig, SearchTextFollowsInstrumentForMicroContractsOnly) {
  // For mes and mnq the search text in the file is overwritten by the instrument: "X" becomes the
  // default MES, and "Y" becomes MNQZ from the same file. For nq the file's own "X" stays.
  const ConfigNode node = load(R"({"contracts": {
      "mes": {"search_text": "X"}, "mnq": {"instrument": "MNQZ", "search_text": "Y"},
      "nq": {"search_text": "X"}}})");
  EXPECT_EQ(node.path("contracts.mes.search_text").value(), "MES");
  EXPECT_EQ(node.path("contracts.mnq.search_text").value(), "MNQZ");
  EXPECT_EQ(node.path("contracts.nq.search_text").value(), "X");
  EXPECT_EQ(node.path("contracts.gc.search_text").value(), "GC");
}

TEST_F(LoadConfig, ArraysReplaceAndUnknownKeysFollowKnownOnes) {
  // In the file "custom" comes before "long_keywords", yet it ends up last: the merge keeps the
  // order of the defaults and appends what they do not know. The keyword list becomes just "UP",
  // since arrays are not joined.
  const ConfigNode node = load(R"({"alert_format": {"custom": 1, "long_keywords": ["UP"]}, "zzz": {"a": 1}})");
  EXPECT_EQ(node["alert_format"]["long_keywords"], JsonValue::array({"UP"}));
  EXPECT_EQ(last_key(node["alert_format"]), "custom");
  EXPECT_EQ(node["alert_format"].begin().key(), "long_keywords");
  EXPECT_EQ(last_key(node._data()), "zzz");
}

TEST_F(LoadConfig, ExpandsPathKeysEvenInAccounts) {
  // The key decides, not the look of the value. The keys expanded here end in "file", "profile"
  // included, while "alias" and "base_url" keep their "~/". A "~" followed by a user name that
  // cannot be found is left as it stands.
  const ConfigNode node = load(R"({"brokers": {"projectx": {"base_url": "~/api", "accounts": [
      {"id": 1, "name": "a", "credentials_file": "~/acct.json", "profile": "~/p", "alias": "~/n"}]}},
      "logging": {"log_file": "~otherwise_unknown_user_xyz/a.log"}})");
  const JsonValue& account = node["brokers"]["projectx"]["accounts"][0];
  EXPECT_EQ(account["credentials_file"], h_ + "/acct.json");
  EXPECT_EQ(account["profile"], h_ + "/p");
  EXPECT_EQ(account["alias"], "~/n");
  EXPECT_EQ(node["brokers"]["projectx"]["base_url"], "~/api");
  EXPECT_EQ(node["logging"]["log_file"], "~otherwise_unknown_user_xyz/a.log");
}

TEST_F(LoadConfig, SavedConfigurationLoadsBackTheSameTree) {
  const ConfigNode first = load(R"({"server": {"port": 6001}, "alerts": {"rate_limit_seconds": 1e-5},
      "brokers": {"projectx": {"enabled": true, "accounts": [{"id": 12, "name": "Évian ☕ 🚀"}]}},
      "strategy": {"practice_account_id": 99, "mes": {"contracts": 50.0}}})");
  save_config(first, path_.string());
  const std::string text = testing::read_text(path_);
  // Text outside ASCII is written as escapes, and a character beyond four hex digits takes a pair
  // of them, as the rocket does here.
  EXPECT_NE(text.find(R"("name": "\u00c9vian \u2615 \ud83d\ude80")"), std::string::npos);
  EXPECT_NE(text.find(R"("rate_limit_seconds": 1e-05)"), std::string::npos);
  // 50.0 must not turn into 50, or the value would come back as an integer.
  EXPECT_NE(text.find(R"("contracts": 50.0,)"), std::string::npos);
  const ConfigNode second = load_config(path_.string());
  EXPECT_EQ(second.to_dict(), first.to_dict());
  // Writing the reloaded tree gives the same text again, so repeated loads and saves do not make
  // the file drift.
  EXPECT_EQ(to_json_text(second.to_dict()), text);
}

TEST_F(LoadConfig, NestingTooDeepIsAClearError) {
  // The nesting is tried as a bare array, below a known key and as objects. The bare array would
  // also be a type error at the top level, so the first check shows that depth is reported first.
  const std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(load(arrays), JsonDepthError);
  EXPECT_THROW(load(R"({"server": )" + arrays + "}"), JsonDepthError);
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100000, '}');
  EXPECT_THROW(load(objects), JsonDepthError);
}

TEST_F(LoadConfig, NestingJustWithinTheLimitLoads) {
  std::string objects;
  // With "extra" in the top-level object, these levels bring the nesting to exactly
  // MAX_JSON_DEPTH.
  const std::size_t depth = MAX_JSON_DEPTH - 1;  // the top-level object is one more
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"profile":)";
  objects += R"("~/x")" + std::string(depth, '}');
  const ConfigNode node = load(R"({"extra": )" + objects + "}");
  // This has to be a pointer, since a reference cannot be moved on to the next level. It points
  // into node, which stays alive throughout.
  const ConfigMember* member = &node.attr("extra");
  // "extra" is already the first of the nested objects, so the loop takes depth - 1 steps. With a
  // depth of 3 it takes two and stops at the innermost object, whose "profile" is the text.
  for (std::size_t i = 1; i < depth; ++i) member = &member->attr("profile");
  EXPECT_EQ(member->attr("profile").value(), h_ + "/x");
  // Saving and loading again shows that the writer and the reader accept the same depth.
  save_config(node, path_.string());
  EXPECT_EQ(load_config(path_.string()).to_dict(), node.to_dict());
}

// Gives the saving tests the same directory and helpers under a suite name of their own.
class SaveConfig : public LoadConfig {};

TEST_F(SaveConfig, CreatesMissingDirectoriesAndLeavesNoTemporaryFile) {
  const fs::path target = home_.path() / "x" / "y" / "config.json";
  save_config(load_config(path_.string()), target.string());
  // The lock file stays after a save; it is the temporary file that must be gone. The lock comes
  // first in the listing because "." sorts before letters.
  EXPECT_EQ(testing::directory_listing(target.parent_path()), ".config.json.lock config.json");
  EXPECT_FALSE(testing::read_text(target).ends_with("\n"));
}

TEST_F(SaveConfig, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  testing::write_text(path_, R"({"server": {"port": 6000}})");
  // The tree is loaded before the limit is set, so the save is the only step that meets it.
  const ConfigNode node = load_config(path_.string());

  // A file-size limit makes the write fail part-way, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error instead.
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowering just the soft limit lets the process raise it again afterwards. 256 bytes is far less
  // than a full configuration takes.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // This must not be an ASSERT: that would leave the test on failure and skip the two lines that
  // restore the limit and the signal handler for the rest of the program.
  EXPECT_THROW(save_config(node, path_.string()), std::system_error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(testing::read_text(path_), R"({"server": {"port": 6000}})");
  EXPECT_EQ(testing::directory_listing(dir_), ".config.json.lock config.json");
}

TEST_F(SaveConfig, FailedRenameRemovesTheTemporary) {
  fs::create_directories(path_ / "keep");  // a directory cannot be replaced by a file
  // other.json does not exist, so the defaults are loaded. Writing the temporary file works, and
  // the failure comes at the last step, when it is renamed over the directory.
  EXPECT_THROW(save_config(load_config((dir_ / "other.json").string()), path_.string()), std::system_error);
  EXPECT_TRUE(fs::is_directory(path_ / "keep"));
  // The "config.json" in this listing is the directory itself, still in its place.
  EXPECT_EQ(testing::directory_listing(dir_), ".config.json.lock config.json");
}

TEST_F(SaveConfig, ReplacesTheFileALinkPointsToAndKeepsItsMode) {
  const fs::path real = home_.path() / "dotfiles" / "config.json";
  fs::create_directories(real.parent_path());
  testing::write_text(real, "{}");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, path_);

  // load writes through the link into the real file, and save_config then has to find that same
  // target. A rename onto path_ itself would replace the link with a plain file and leave the real
  // one unchanged.
  save_config(load(R"({"server": {"port": 6002}})"), path_.string());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(parse_json(testing::read_text(real))["server"]["port"], 6002);
  // The new content arrives in a new file, so the 0600 of the old one has to be carried over;
  // otherwise a private file could become readable by others.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A save killed between creating its temporary file and renaming it leaves the file; the
// next save of the same file removes those left more than a minute ago, and nothing else.
TEST_F(SaveConfig, RemovesTemporariesThatKilledSavesLeftBehind) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    std::string name;
    fs::file_time_type::duration age;
    bool removed;
  };
  // A name is taken when it is a dot, the file's own name, two groups of digits and ".tmp". The
  // first two rows match and are old enough. The third matches but is only five seconds old, and
  // each of the others breaks the pattern in one place.
  const Case cases[] = {
      {".config.json.4242.0.tmp", minutes(5), true},
      {".config.json.7.13.tmp", minutes(2), true},
      {".config.json.4242.1.tmp", seconds(5), false},  // a save under way in another process
      {".other.json.4242.0.tmp", minutes(5), false},   // another file's save
      {".config.json.backup.tmp", minutes(5), false},  // not a name a save gives
      {"config.json.4242.0.tmp", minutes(5), false},
      {".config.json.4242.0.tmp.keep", minutes(5), false},
      {".config.json..0.tmp", minutes(5), false},
  };
  const auto now = fs::file_time_type::clock::now();
  for (const Case& c : cases) {
    testing::write_text(dir_ / c.name, "{\"partial\": ");
    // The file times are set back from one common moment, so the test needs no waiting. The
    // nearest ages, 5 seconds and 2 minutes, lie far enough from the one-minute limit for a slow
    // machine.
    fs::last_write_time(dir_ / c.name, now - c.age);
  }
  // The name fits the pattern and the time below is old enough, so its being a directory is the
  // one thing that keeps it.
  fs::create_directory(dir_ / ".config.json.5.5.tmp");  // only regular files are taken
  fs::last_write_time(dir_ / ".config.json.5.5.tmp", now - minutes(5));

  // path_ does not exist yet, so this saves the defaults. The load leaves the leftovers alone or
  // not without effect on the test: what counts is the state after both calls.
  save_config(load_config(path_.string()), path_.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / ".config.json.5.5.tmp"));
  EXPECT_TRUE(fs::is_regular_file(path_));
}

// The temporary and lock files are named after the file, and a name near the 255 bytes a
// file name may take leaves them no room unless it is shortened.
TEST_F(SaveConfig, SavesFilesWhoseNamesTakeUpToTheWholeNameLength) {
  const ConfigNode node = load(R"({"server": {"port": 6003}})");
  // The lengths are those of the whole file name, with ".json" as its last five characters. A lock
  // name adds a dot in front and ".lock" behind, six bytes, so a name of 250 would come to 256 and
  // has to be shortened.
  for (const std::size_t length : {200, 228, 229, 250, 255}) {
    SCOPED_TRACE(length);
    const fs::path target = dir_ / (std::string(length - 5, 'n') + ".json");
    save_config(node, target.string());
    EXPECT_EQ(load_config(target.string()).to_dict(), node.to_dict());
    // The target is removed but its lock file stays, and the lock files are counted below.
    fs::remove(target);
  }
  // Two long names that differ only at their end get their own lock files.
  std::set<std::string> locks;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".lock") locks.insert(entry.path().filename().string());
  }
  // Five targets must give five different locks. If two shortened names came out the same, the set
  // would hold fewer, and saves of unrelated files would wait for each other.
  EXPECT_EQ(locks.size(), 5u);
  for (const std::string& name : locks) {
    EXPECT_TRUE(name.starts_with(".n") && name.ends_with(".lock")) << name;
    EXPECT_LE(name.size(), 255u);
  }
}

// The default path is fixed on first use, so these tests point HOME at one directory for
// the whole process before anything reads it.
class DefaultPath : public ::testing::Test {
 protected:
  // The directory is made on the first call and shared by every test of this fixture, because the
  // default path cannot follow a second HOME. The static object removes it when the process ends.
  static const fs::path& process_home() {
    struct Home {
      fs::path path = testing::make_temp_dir("bv-default-home-");
      ~Home() {
        std::error_code ignored;
        // The form with an error code does not throw on a failed removal, and an exception leaving
        // a destructor would end the program.
        fs::remove_all(path, ignored);
      }
    };
    static const Home home;
    return home.path;
  }
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", process_home().c_str(), 1);
    // HOME is set just above, before this first use of the path. The assertion fails if something
    // earlier in the process had already fixed the path under another HOME, and it stops the test
    // before it could write there.
    ASSERT_EQ(DEFAULT_CONFIG_PATH.str(), process_home().string() + "/.config/brackenvolde/config.json");
    // Clears what an earlier test in the shared directory may have left, so each test starts
    // without a configuration file.
    fs::remove_all(process_home() / ".config");
  }
  void TearDown() override {
    fs::remove_all(process_home() / ".config");
    setenv("HOME", saved_home_.c_str(), 1);
  }
  std::string saved_home_;
};

TEST_F(DefaultPath, EmptyPathMeansTheDefaultPath) {
  const ConfigNode node = load_config();
  EXPECT_TRUE(fs::is_directory(process_home() / ".config" / "brackenvolde"));
  // Loading creates the directory and stops there; the file appears only with the save below.
  EXPECT_FALSE(fs::exists(DEFAULT_CONFIG_PATH.str()));
  EXPECT_EQ(node.path("logging.log_file").value(), process_home().string() + "/trading_bot.log");

  save_config(node);
  EXPECT_EQ(testing::read_text(DEFAULT_CONFIG_PATH.str()), to_json_text(node.to_dict()));
  testing::write_text(DEFAULT_CONFIG_PATH.str(), R"({"server": {"port": 6100}})");
  // An empty string and no argument at all mean the same path, and init_config follows the same
  // rule. The port 6100 shows that the file just written was read and not the defaults.
  EXPECT_EQ(load_config("").path("server.port").value(), 6100);
  EXPECT_EQ(init_config()->path("server.port").value(), 6100);
}

}  // namespace
}  // namespace bv::config_loader
