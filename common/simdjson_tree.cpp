#include "common/simdjson_tree.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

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

class TreeWalker {
 public:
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
        return JsonValue(std::string(element.get_string().value_unsafe()));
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

  // As nlohmann's parser builds it: a repeated key keeps its first position and its last value.
  JsonValue object(dom::object fields) {
    JsonValue result(JsonValue::value_t::object);
    auto& members = result.get_ref<JsonValue::object_t&>();
    const std::size_t size = fields.size();
    members.reserve(size);
    if (size > INDEX_FROM_SIZE) {
      // Keys point into simdjson's buffer, which outlives the walk.
      std::unordered_map<std::string_view, std::size_t> positions;
      positions.reserve(size);
      for (const dom::key_value_pair field : fields) {
        const auto [found, inserted] = positions.try_emplace(field.key, members.size());
        if (inserted) {
          members.emplace_back(std::string(field.key), value(field.value));
        } else {
          const auto repeated = members.begin() + static_cast<std::ptrdiff_t>(found->second);
          repeated->second = value(field.value);
        }
      }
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
        members.emplace_back(std::string(field.key), value(field.value));
      }
    }
    return result;
  }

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

std::optional<JsonValue> read_tree(dom::parser& parser, std::string_view text) {
  dom::element root;
  // simdjson reads a little past the end; the text is copied into a padded buffer.
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  TreeWalker walker;
  JsonValue tree = walker.value(root);
  if (walker.saw_integer_zero() && text.find("-0") != std::string_view::npos) return std::nullopt;
  return tree;
}

// The parsers kept for large texts, each used by one thread at a time.
class SharedParsers {
 public:
  std::unique_ptr<dom::parser> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        std::unique_ptr<dom::parser> parser = std::move(kept_.back());
        kept_.pop_back();
        return parser;
      }
    }
    return std::make_unique<dom::parser>(new_parser());
  }

  void give_back(std::unique_ptr<dom::parser> parser) {
    if (parser->capacity() > SHARED_KEPT_BYTES) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() < SHARED_KEPT_PARSERS) kept_.push_back(std::move(parser));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<dom::parser>> kept_;
};

}  // namespace

std::optional<JsonValue> read_tree_with_simdjson(std::string_view text) {
  if (text.size() > SIMDJSON_TREE_MAX_BYTES) return std::nullopt;
  if (text.size() <= THREAD_KEPT_BYTES) {
    thread_local dom::parser parser = new_parser();
    return read_tree(parser, text);
  }
  static SharedParsers shared;
  std::unique_ptr<dom::parser> parser = shared.take();
  std::optional<JsonValue> tree = read_tree(*parser, text);
  // Only now: the tree was read from the parser's buffers.
  shared.give_back(std::move(parser));
  return tree;
}

}  // namespace bv
