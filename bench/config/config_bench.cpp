// Loading, saving and the role accessors of the configuration library, and the set command
// of brackenvolde-config that writes through it.
// Run: build/bench/config_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <unistd.h>  // mkdtemp: macOS declares it only here

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tools/config/commands.hpp"

namespace {

namespace cl = bv::config_loader;
namespace fs = std::filesystem;

// A scratch directory for the whole run, removed at exit.
const fs::path& scratch() {
  struct Scratch {
    fs::path path;
    Scratch() {
      std::string pattern = (fs::temp_directory_path() / "bv-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a directory");
      path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

// A saved configuration file with `accounts` ProjectX accounts (0: the default file).
std::string config_file(int accounts) {
  const std::string path = (scratch() / ("config-" + std::to_string(accounts) + ".json")).string();
  bv::JsonValue data = cl::load_config((scratch() / "none" / "config.json").string()).to_dict();
  if (accounts > 0) {
    bv::JsonValue& projectx = data["brokers"]["projectx"];
    projectx["enabled"] = true;
    for (int i = 0; i < accounts; ++i) {
      projectx["accounts"].push_back({{"id", 100000 + i},
                                      {"name", "Account " + std::to_string(i)},
                                      {"enabled", i % 7 != 3},
                                      {"leader", i == 10},
                                      {"follower", i % 2 == 1},
                                      {"credentials_file", "~/.config/projectx/acct" + std::to_string(i) + ".json"}});
    }
  }
  cl::save_config(cl::ConfigNode(std::move(data)), path);
  return path;
}

void BM_LoadConfig(benchmark::State& state) {
  const std::string path = config_file(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cl::load_config(path));
}
BENCHMARK(BM_LoadConfig)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// The cost an account, from a few accounts to a few thousand: it must not step up with the
// size of the file. Compare "per_account" across the sizes, for example with
//   --benchmark_filter=LoadConfigSweep --benchmark_repetitions=7
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
void BM_LoadConfigSweep(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  const std::string path = config_file(accounts);
  for (auto _ : state) benchmark::DoNotOptimize(cl::load_config(path));
  state.counters["per_account"] = benchmark::Counter(
      accounts, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["file_kb"] = static_cast<double>(fs::file_size(path)) / 1000;
}
BENCHMARK(BM_LoadConfigSweep)
    ->Arg(50)->Arg(100)->Arg(200)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

// The JSON reader alone: the floor under load_config.
void BM_ParseFile(benchmark::State& state) {
  const std::string path = config_file(static_cast<int>(state.range(0)));
  const std::string text = bv::to_json_text(cl::load_config(path).to_dict());
  for (auto _ : state) benchmark::DoNotOptimize(bv::parse_json(text));
}
BENCHMARK(BM_ParseFile)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// One object of n keys: the reader must stay linear in the key count.
void BM_ParseWideObject(benchmark::State& state) {
  std::string text = "{";
  for (int64_t i = 0; i < state.range(0); ++i) {
    text += (i == 0 ? "\"key" : ", \"key") + std::to_string(i) + "\": " + std::to_string(i);
  }
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(bv::parse_json(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseWideObject)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveConfig(benchmark::State& state) {
  const cl::ConfigNode node = cl::load_config(config_file(static_cast<int>(state.range(0))));
  const std::string target = (scratch() / "saved.json").string();
  for (auto _ : state) cl::save_config(node, target);
}
// Each save flushes to disk, so this measures the disk as much as the code.
BENCHMARK(BM_SaveConfig)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// brackenvolde-config set, in process: read the file, change one key, load the result
// through a scratch file, save, then read the saved file again for check's warnings. Each
// run flushes the saved file to disk, as BM_SaveConfig.
void BM_SetSetting(benchmark::State& state) {
  const bv::config_tool::Target target{config_file(static_cast<int>(state.range(0))), true};
  bool other = false;
  std::ostringstream out;
  for (auto _ : state) {
    out.str("");
    bv::config_tool::run_set("server.port", other ? "5556" : "5555", false, target, out);
    other = !other;
  }
}
BENCHMARK(BM_SetSetting)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_ToJsonText(benchmark::State& state) {
  const cl::ConfigNode node = cl::load_config(config_file(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bv::to_json_text(node._data()));
}
BENCHMARK(BM_ToJsonText)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

template <auto Accessor>
void BM_Accessor(benchmark::State& state) {
  cl::init_config(config_file(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(Accessor());
}
BENCHMARK(BM_Accessor<cl::get_accounts>)->Name("BM_GetAccounts")->Arg(3)->Arg(50);
BENCHMARK(BM_Accessor<cl::get_leader_account>)->Name("BM_GetLeaderAccount")->Arg(3)->Arg(50);
BENCHMARK(BM_Accessor<cl::get_order_routing_accounts>)->Name("BM_GetOrderRoutingAccounts")->Arg(3)->Arg(50);
BENCHMARK(BM_Accessor<cl::is_test_mode>)->Name("BM_IsTestMode")->Arg(3);
BENCHMARK(BM_Accessor<cl::get_test_account_id>)->Name("BM_GetTestAccountId")->Arg(3);

}  // namespace

BENCHMARK_MAIN();
