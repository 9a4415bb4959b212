#include "common/simdjson_tree.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "common/key_index.hpp"

namespace bv {
namespace {

namespace dom = simdjson::dom;

// Deeper texts are left to the full reader, which refuses nesting past its own bound while
// it parses. This one walks the tree recursively, at over 400 bytes of stack a level, so it
// keeps the recursion short: MAX_JSON_DEPTH levels would nearly fill a thread's 512 KiB
// stack on macOS. (simdjson reads as deep as this bound when the innermost container is
// empty, one level less otherwise.)
constexpr std::size_t MAX_DEPTH = 64;
// Objects up to this size find a repeated key by scanning; larger ones get a hash index.
constexpr std::size_t INDEX_FROM_SIZE = 16;
// How many members ahead an indexed object's key slots are prefetched.
constexpr std::size_t PREFETCH_AHEAD = 8;

class TreeWalker {
 public:
  // indexes: scratch space kept from walk to walk, grown as needed.
  explicit TreeWalker(std::vector<KeyIndex>& indexes) : indexes_(indexes) {}

  // True when an integer zero was read: simdjson reads "-0" as one, nlohmann as a signed
  // integer where "0" is unsigned.
  bool saw_integer_zero() const { return saw_integer_zero_; }

  JsonValue value(dom::element element) {
    switch (element.type()) {
      case dom::element_type::OBJECT:
        return object(element.get_object().value_unsafe());
      case dom::element_type::ARRAY:
        return array(element.get_array().value_unsafe());
      case dom::element_type::STRING:
        return JsonValue(element.get_string().value_unsafe());
      case dom::element_type::INT64: {
        // nlohmann keeps non-negative integers unsigned.
        const std::int64_t number = element.get_int64().value_unsafe();
        if (number < 0) return JsonValue(static_cast<JsonValue::number_integer_t>(number));
        if (number == 0) saw_integer_zero_ = true;
        return JsonValue(static_cast<JsonValue::number_unsigned_t>(number));
      }
      case dom::element_type::UINT64:
        return JsonValue(
            static_cast<JsonValue::number_unsigned_t>(element.get_uint64().value_unsafe()));
      case dom::element_type::DOUBLE:
        return JsonValue(
            static_cast<JsonValue::number_float_t>(element.get_double().value_unsafe()));
      case dom::element_type::BOOL:
        return JsonValue(element.get_bool().value_unsafe());
      case dom::element_type::NULL_VALUE:
        break;
    }
    return JsonValue(nullptr);
  }

 private:
  JsonValue array(dom::array elements) {
    JsonValue result(JsonValue::value_t::array);
    auto& array = result.get_ref<JsonValue::array_t&>();
    array.reserve(elements.size());
    for (const dom::element element : elements) array.push_back(value(element));
    return result;
  }

  // The key is built in place, not copied in from a temporary.
  void add_member(JsonValue::object_t& members, const dom::key_value_pair& field) {
    members.emplace_back(std::piecewise_construct, std::forward_as_tuple(field.key),
                         std::forward_as_tuple(value(field.value)));
  }

  // As nlohmann's parser builds it: a repeated key keeps its first position and its last value.
  JsonValue object(dom::object fields) {
    JsonValue result(JsonValue::value_t::object);
    auto& members = result.get_ref<JsonValue::object_t&>();
    const std::size_t size = fields.size();
    members.reserve(size);
    if (size > INDEX_FROM_SIZE) {
      add_members_indexed(members, fields);
      return result;
    }
    for (const dom::key_value_pair field : fields) {
      JsonValue* repeated = nullptr;
      for (auto& member : members) {
        if (member.first == field.key) {
          repeated = &member.second;
          break;
        }
      }
      if (repeated != nullptr) {
        *repeated = value(field.value);
      } else {
        add_member(members, field);
      }
    }
    return result;
  }

  // A wide object's members, each key looked up in an index of those before it. Each level
  // has its own index, as a member's value is read before the next key; it is looked up
  // anew for each key, since reading a value may add levels.
  void add_members_indexed(JsonValue::object_t& members, dom::object fields) {
    const std::size_t level = indexed_levels_++;
    if (level == indexes_.size()) indexes_.emplace_back();
    indexes_[level].clear(fields.size());
    const auto key_at = [&](std::size_t position) -> const std::string& {
      return members.begin()[static_cast<std::ptrdiff_t>(position)].first;
    };
    // Each key's slot is prefetched a few members ahead of its look-up.
    std::array<std::uint64_t, PREFETCH_AHEAD> hashes{};
    auto ahead = fields.begin();
    const auto end = fields.end();
    for (std::size_t k = 0; k < PREFETCH_AHEAD && ahead != end; ++k, ++ahead) {
      hashes[k] = KeyIndex::hash_of(ahead.key());
      indexes_[level].prefetch(hashes[k]);
    }
    std::size_t next = 0;  // in hashes, of the field at hand
    for (const dom::key_value_pair field : fields) {
      const std::uint64_t hash = hashes[next];
      if (ahead != end) {
        hashes[next] = KeyIndex::hash_of(ahead.key());
        indexes_[level].prefetch(hashes[next]);
        ++ahead;
      }
      next = (next + 1) % PREFETCH_AHEAD;
      const std::size_t position =
          indexes_[level].find_or_add(field.key, hash, members.size(), key_at);
      if (position == members.size()) {
        add_member(members, field);
      } else {
        members.begin()[static_cast<std::ptrdiff_t>(position)].second = value(field.value);
      }
    }
    --indexed_levels_;
  }

  std::vector<KeyIndex>& indexes_;  // [k] for the k-th indexed object open on the way down
  std::size_t indexed_levels_ = 0;   // indexed objects open
  bool saw_integer_zero_ = false;
};

// A parser's buffers run to about fifteen times the largest text it has read, though only
// the part a text uses is ever touched. Each thread keeps one for texts up to this size
// (most alert payloads), without a lock: a quarter of a megabyte a thread at the most.
// With 64 server threads that had each read a 60 KB text, keeping them up to 64 KiB
// instead held about 27 MB more.
constexpr std::size_t THREAD_KEPT_BYTES = std::size_t{16} << 10;
// Larger texts, up to this size, borrow a parser from a few shared by the process (every
// payload up to its cap, configurations of a few thousand accounts), so reading them costs
// no fresh buffers either while no more than that many threads read at once, and memory
// stays bounded however many threads the server runs. Larger texts still are rare: their
// parser is released after them.
constexpr std::size_t SHARED_KEPT_BYTES = std::size_t{1} << 20;
// As many as the server parses bodies at once.
constexpr std::size_t SHARED_KEPT_PARSERS = 4;

dom::parser new_parser() {
  dom::parser parser;
  // The depth bound is set here; the capacity grows with the texts read. Should this
  // fail, every parse fails, and the full reader reads every text.
  [[maybe_unused]] const simdjson::error_code error =
      parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, MAX_DEPTH);
  return parser;
}

// A parser and the walk's key indexes, reused together. The indexes grow to fit the
// largest objects read, a few bytes for each byte of text at the most, so they are bounded
// as the parser is.
struct TreeReader {
  dom::parser parser = new_parser();
  std::vector<KeyIndex> indexes;
};

std::optional<JsonValue> read_tree(TreeReader& reader, std::string_view text) {
  dom::element root;
  // simdjson reads a little past the end: the parser copies the text into a padded buffer
  // that it keeps.
  if (reader.parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  TreeWalker walker(reader.indexes);
  JsonValue tree = walker.value(root);
  if (walker.saw_integer_zero() && text.find("-0") != std::string_view::npos) return std::nullopt;
  return tree;
}

// The readers kept for large texts, each used by one thread at a time.
class SharedReaders {
 public:
  std::unique_ptr<TreeReader> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        std::unique_ptr<TreeReader> reader = std::move(kept_.back());
        kept_.pop_back();
        return reader;
      }
    }
    return std::make_unique<TreeReader>();
  }

  void give_back(std::unique_ptr<TreeReader> reader) {
    if (reader->parser.capacity() > SHARED_KEPT_BYTES) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() < SHARED_KEPT_PARSERS) kept_.push_back(std::move(reader));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<TreeReader>> kept_;
};

}  // namespace

std::optional<JsonValue> read_tree_with_simdjson(std::string_view text) {
  if (text.size() > SIMDJSON_TREE_MAX_BYTES) return std::nullopt;
  if (text.size() <= THREAD_KEPT_BYTES) {
    thread_local TreeReader reader;
    return read_tree(reader, text);
  }
  static SharedReaders shared;
  std::unique_ptr<TreeReader> reader = shared.take();
  std::optional<JsonValue> tree = read_tree(*reader, text);
  // Only now: the tree was read from the parser's buffers.
  shared.give_back(std::move(reader));
  return tree;
}

}  // namespace bv
