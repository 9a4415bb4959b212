// Arbitrary bytes as the configuration file -> load_config -> save_config -> load_config
// again: the second load must give the same tree, and saving that gives the same text.
// A broken file may fail only with the errors load_config documents for one; anything
// else, and any sanitizer report, is a fault.
#include <stdlib.h>
#include <unistd.h>  // mkdtemp: macOS declares it only here

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/json_depth.hpp"
#include "common/json_text.hpp"
#include <brackenvolde/json_value.hpp>
#include <brackenvolde/config_loader.hpp>

namespace {

namespace cfg = bv::config_loader;
namespace fs = std::filesystem;

struct Files {
  fs::path folder;
  std::string input;  // the bytes under test
  std::string saved;  // where the loaded configuration is saved
};

const Files& files() {
  static const Files made = [] {
    std::string folder = (fs::temp_directory_path() / "bv-config-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    // Home expansion reads HOME; one of our own keeps every run alike.
    ::setenv("HOME", folder.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(files().folder, ignored);
    });
    return Files{folder, folder + "/config.json", folder + "/saved/config.json"};
  }();
  return made;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(files().input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::optional<cfg::ConfigNode> loaded;
  try {
    loaded.emplace(cfg::load_config(files().input));
  } catch (const cfg::ValidationError&) {
    return 0;
  } catch (const cfg::ConfigTypeError&) {
    return 0;
  } catch (const nlohmann::json::parse_error&) {
    return 0;
  } catch (const nlohmann::json::out_of_range&) {  // a number beyond the range of a double
    return 0;
  } catch (const bv::JsonDepthError&) {
    return 0;
  }

  cfg::save_config(*loaded, files().saved);
  const std::string saved_text = read_all(files().saved);
  const cfg::ConfigNode again = cfg::load_config(files().saved);
  if (again.to_dict() != loaded->to_dict()) {
    std::fputs("the saved configuration loads as another tree\n", stderr);
    std::abort();
  }
  if (bv::to_json_text(again._data()) != saved_text) {
    std::fputs("saving the reloaded configuration gives another text\n", stderr);
    std::abort();
  }
  return 0;
}
