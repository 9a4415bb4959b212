// The process's current configuration. init_config may run again while other threads read
// (a restarted server does this): readers copy the pointer under a short lock and keep
// their snapshot alive for as long as they hold it, so a replacement never pulls a node
// out from under them.
#include <brackenvolde/config_loader.hpp>

#include <mutex>

namespace bv::config_loader {
namespace {

std::mutex current_mutex;
ConfigNodePtr current;  // guarded by current_mutex

}  // namespace

ConfigNodePtr init_config(const std::string& path) {
  const ConfigNodePtr loaded = std::make_shared<const ConfigNode>(load_config(path));
  ConfigNodePtr previous = loaded;
  {
    const std::lock_guard lock(current_mutex);
    current.swap(previous);
  }
  // The previous configuration is released here, outside the lock.
  return loaded;
}

ConfigNodePtr current_config() {
  ConfigNodePtr snapshot;
  {
    const std::lock_guard lock(current_mutex);
    snapshot = current;
  }
  if (!snapshot) throw NotInitializedError();
  return snapshot;
}

}  // namespace bv::config_loader
