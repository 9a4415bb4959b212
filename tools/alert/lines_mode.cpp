#include "tools/alert/alert_tool.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <thread>
#include <unistd.h>

#include "alerts/alert_normalizer.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"

namespace bv::alert_tool {
namespace {

constexpr std::size_t READ_SIZE = 1 << 20;
// Small batches keep each worker's buffers in cache and reused from round to round.
constexpr std::size_t BATCH_SIZE = 64 << 10;
constexpr std::size_t BATCHES_PER_WORKER = 4;
constexpr unsigned MAX_WORKERS = 8;

// Whole lines of input, each ending with a newline, and what they turn into.
struct Batch {
  std::string input;
  std::size_t first_line = 0;
  std::string output;
  std::size_t failed = 0;
};

// nlohmann's destructor moves the members of every container it frees onto a stack that
// it allocates; emptying the containers deepest first spares those allocations.
void release(JsonValue& value) {
  if (value.is_object()) {
    auto& members = value.get_ref<JsonValue::object_t&>();
    for (auto& member : members) release(member.second);
    members.clear();
  } else if (value.is_array()) {
    auto& elements = value.get_ref<JsonValue::array_t&>();
    for (JsonValue& element : elements) release(element);
    elements.clear();
  }
}

void normalize_line(std::string_view text, std::size_t number, std::string_view source_hint,
                    Batch& batch) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::string& out = batch.output;
  const std::size_t start = out.size();
  std::string reason;
  try {
    JsonValue record = alert_normalizer::normalize_alert(parse_json(text), source_hint);
    try {
      append_json_text(out, record, JsonStyle::compact);
      out += '\n';
      release(record);
      return;
    } catch (const JsonDepthError& error) {
      reason = unwritable_record_text(error);
    }
  } catch (const std::exception& error) {
    reason = error_text(error);
  }
  ++batch.failed;
  // The record that could not be written may have been written in part.
  out.resize(start);
  append_json_text(out, JsonValue{{"error", "line " + std::to_string(number) + ": " + reason}},
                   JsonStyle::compact);
  out += '\n';
}

void normalize_batch(Batch& batch, std::string_view source_hint) {
  // Records run about two and a half times the size of their payloads.
  batch.output.reserve(batch.input.size() * 3);
  const char* data = batch.input.data();
  const std::size_t size = batch.input.size();
  std::size_t number = batch.first_line;
  for (std::size_t start = 0; start < size; ++number) {
    const char* newline = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
    const std::size_t end = static_cast<std::size_t>(newline - data);
    normalize_line(std::string_view(data + start, end - start), number, source_hint, batch);
    start = end + 1;
  }
}

// Batches are independent, so workers take them in any order; output keeps input order.
void normalize_batches(std::span<Batch> batches, unsigned workers,
                       std::string_view source_hint) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < batches.size(); i = next++) {
      normalize_batch(batches[i], source_hint);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < std::min<std::size_t>(workers, batches.size()); ++k) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads the descriptor in large blocks and hands out whole lines.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), block_(READ_SIZE, '\0') {}

  // Appends whole lines to batch.input until it holds about BATCH_SIZE bytes (more for a
  // longer line) or the input ends. A last line without a newline gets one.
  void fill(Batch& batch) {
    while (batch.input.size() < BATCH_SIZE) {
      if (pos_ == end_ && !refill()) {
        if (!partial_.empty()) {
          batch.input += partial_;
          batch.input += '\n';
          partial_.clear();
        }
        return;
      }
      const std::string_view available(block_.data() + pos_, end_ - pos_);
      const std::size_t room = BATCH_SIZE - batch.input.size();
      // The last newline that keeps the batch within its size, else the first at all.
      std::size_t newline = available.rfind('\n', room - 1);
      if (newline == std::string_view::npos) newline = available.find('\n', room);
      if (newline == std::string_view::npos) {
        partial_ += available;
        pos_ = end_;
        continue;
      }
      batch.input += partial_;
      partial_.clear();
      batch.input += available.substr(0, newline + 1);
      pos_ += newline + 1;
    }
  }

  bool done() const { return eof_ && pos_ == end_ && partial_.empty(); }
  bool failed() const { return failed_; }

 private:
  bool refill() {
    while (!eof_) {
      const ssize_t n = ::read(fd_, block_.data(), block_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = n < 0;  // what was read before is still normalized
        eof_ = true;
        break;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    return false;
  }

  int fd_;
  std::string block_;
  std::size_t pos_ = 0;  // block_[pos_, end_) is read but not yet handed out
  std::size_t end_ = 0;
  std::string partial_;  // the start of a line whose newline has not been read yet
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace

LinesResult normalize_lines(int in_fd, int out_fd, std::string_view source_hint) {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
  // The process-wide normalizer is made here, not by the first worker to need it.
  alert_normalizer::get_normalizer();

  LineReader reader(in_fd);
  LinesResult result;
  // Batches are reused round after round, so their buffers are allocated once.
  std::vector<Batch> batches(workers * BATCHES_PER_WORKER);
  while (!reader.done() && !result.write_failed) {
    std::size_t used = 0;
    for (; used < batches.size() && !reader.done(); ++used) {
      Batch& batch = batches[used];
      batch.input.clear();
      batch.output.clear();
      batch.failed = 0;
      reader.fill(batch);
      batch.first_line = result.lines + 1;
      result.lines += static_cast<std::size_t>(
          std::count(batch.input.begin(), batch.input.end(), '\n'));
    }
    const std::span<Batch> round(batches.data(), used);
    normalize_batches(round, workers, source_hint);
    for (const Batch& batch : round) {
      result.failed += batch.failed;
      if (!result.write_failed && !write_all(out_fd, batch.output)) result.write_failed = true;
    }
  }
  result.read_failed = reader.failed();
  return result;
}

}  // namespace bv::alert_tool
