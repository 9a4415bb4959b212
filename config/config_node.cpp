// ConfigNode: a read-only view of one JSON object with its members built once. Every node
// of a tree shares the tree's root, so a child handed out keeps the whole tree alive.
#include <brackenvolde/config_loader.hpp>

#include "common/json_depth.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

// The root of a new tree, once data is known to be an object that can be walked.
std::shared_ptr<const JsonValue> new_root(JsonValue data) {
  if (!data.is_object()) throw ConfigTypeError(detail::type_mismatch("ConfigNode data", "an object", data));
  // Building members recurses through nested objects.
  check_json_depth(data);
  // The heap object gives the JSON a fixed address, which matters because nodes and members keep
  // pointers and key views into it instead of copies.
  return std::make_shared<const JsonValue>(std::move(data));
}

}  // namespace

bool ConfigMember::is_node() const noexcept {
  return std::holds_alternative<ConfigNodePtr>(kind_);
}

bool ConfigMember::is_list() const noexcept {
  return std::holds_alternative<std::vector<ConfigMember>>(kind_);
}

const ConfigNode& ConfigMember::node() const { return *node_ptr(); }

const ConfigNodePtr& ConfigMember::node_ptr() const {
  if (const auto* node = std::get_if<ConfigNodePtr>(&kind_)) return *node;
  throw ConfigTypeError(detail::type_mismatch("member", "an object", *raw_));
}

const std::vector<ConfigMember>& ConfigMember::list() const {
  if (const auto* list = std::get_if<std::vector<ConfigMember>>(&kind_)) return *list;
  throw ConfigTypeError(detail::type_mismatch("member", "an array", *raw_));
}

const ConfigMember& ConfigMember::attr(std::string_view key) const { return node().attr(key); }

// Throws ConfigTypeError when this is not a list, and std::out_of_range when i is past its end.
const ConfigMember& ConfigMember::at(std::size_t i) const { return list().at(i); }

ConfigNode::ConfigNode(JsonValue data) : ConfigNode(ChildKey{}, new_root(std::move(data)), nullptr) {}

// A null data marks the root node. The fallback reads root_ because the parameter root has already
// been moved from, so root_ must be declared before data_.
ConfigNode::ConfigNode(ChildKey, std::shared_ptr<const JsonValue> root, const JsonValue* data)
    : root_(std::move(root)), data_(data != nullptr ? data : root_.get()) {
  const auto wrap = [this](const JsonValue& value) {
    ConfigMember member;
    member.raw_ = &value;
    if (value.is_object()) {
      // Runs this constructor again for the nested object. Passing root_ on shares ownership of
      // the tree that &value points into.
      member.kind_ = std::make_shared<const ConfigNode>(ChildKey{}, root_, &value);
    }
    return member;
  };
  members_.reserve(data_->size());
  for (auto it = data_->begin(); it != data_->end(); ++it) {
    const JsonValue& value = it.value();
    ConfigMember member = wrap(value);
    if (value.is_array()) {
      // Object elements become nodes; everything else, inner arrays included, stays plain.
      std::vector<ConfigMember> elements;
      elements.reserve(value.size());
      // For example [{"id": 1}, 5, [{}]] gives three members, of which only the first answers
      // is_node().
      for (const JsonValue& element : value) elements.push_back(wrap(element));
      member.kind_ = std::move(elements);
    }
    // The name is a view of the key stored in the tree, valid as long as root_ is held.
    members_.emplace_back(std::string_view(it.key()), std::move(member));
  }
}

const ConfigMember& ConfigNode::attr(std::string_view key) const {
  for (const auto& [name, member] : members_) {
    if (name == key) return member;
  }
  throw std::out_of_range("ConfigNode has no member '" + std::string(key) + "'");
}

// Walks one key per step: "strategy.eod_flatten.hour" looks up three members, and the first two
// must be objects, while the last may be of any kind. A key that itself contains a dot cannot be
// reached this way.
const ConfigMember& ConfigNode::path(std::string_view dotted) const {
  const ConfigNode* node = this;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = dotted.find('.', start);
    const std::string_view key = dotted.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const ConfigMember* member = nullptr;
    for (const auto& [name, candidate] : node->members_) {
      if (name == key) {
        member = &candidate;
        break;
      }
    }
    if (member == nullptr) {
      // Names the path up to the missing key: for "a.b.c" without b it says 'a.b'. With no dot
      // left, npos makes substr take the whole path.
      throw std::out_of_range("ConfigNode has no member '" + std::string(dotted.substr(0, dot)) + "'");
    }
    if (dot == std::string_view::npos) return *member;
    if (!member->is_node()) {
      throw ConfigTypeError(detail::type_mismatch(std::string(dotted.substr(0, dot)), "an object", member->value()));
    }
    // A plain pointer is enough here, as each parent's members_ owns its child nodes.
    node = member->node_ptr().get();
    start = dot + 1;
  }
}

const JsonValue& ConfigNode::operator[](std::string_view key) const {
  const auto found = data_->find(key);
  if (found == data_->end()) throw std::out_of_range("ConfigNode has no key '" + std::string(key) + "'");
  return *found;
}

bool ConfigNode::contains(std::string_view key) const { return data_->find(key) != data_->end(); }

// The fallback stands in only for an absent key; a key present with null gives null.
JsonValue ConfigNode::get(std::string_view key, JsonValue fallback) const {
  const auto found = data_->find(key);
  return found == data_->end() ? std::move(fallback) : *found;
}

JsonValue ConfigNode::to_dict() const { return *data_; }

std::string ConfigNode::text() const { return "ConfigNode(" + value_text(*data_) + ")"; }

}  // namespace bv::config_loader
