#include "tools/alert/alert_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "alerts/alert_explanation.hpp"
#include "alerts/alert_normalizer.hpp"
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "common/write_all.hpp"
#include "tools/alert/round_workers.hpp"

namespace bv::alert_tool {
namespace {

constexpr std::size_t READ_SIZE = 1 << 20;
// Small batches keep each worker's buffers in cache and reused from round to round.
constexpr std::size_t BATCH_SIZE = 64 << 10;
constexpr std::size_t BATCHES_PER_WORKER = 4;
constexpr unsigned MAX_WORKERS = 8;
// A line is one payload, at most MAX_PAYLOAD_BYTES before its line ending ("\n" or "\r\n").
constexpr std::size_t MAX_LINE_BYTES = MAX_PAYLOAD_BYTES + 1;  // with a '\r'
// A line that fits in one read block never needs the cap checked while it is gathered.
static_assert(READ_SIZE <= MAX_PAYLOAD_BYTES);

// A line longer than the cap: an empty line stands in its place in Batch::input.
struct LongLine {
  std::size_t offset;  // of the empty line in Batch::input
  std::size_t bytes;   // its length, line ending excluded
};

// Whole lines of input, each ending with a newline, and what they turn into.
struct Batch {
  std::string input;
  std::vector<LongLine> long_lines;
  std::size_t first_line = 0;
  std::string output;
  std::size_t failed = 0;
};

void append_error_line(Batch& batch, std::size_t number, const std::string& reason) {
  ++batch.failed;
  append_json_text(batch.output,
                   JsonValue{{"error", "line " + std::to_string(number) + ": " + reason}},
                   JsonStyle::compact);
  batch.output += '\n';
}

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

// What every line gets done to.
struct LineJob {
  std::string_view source_hint;
  LineOutput output;
};

void normalize_line(std::string_view text, std::size_t number, const LineJob& job,
                    Batch& batch) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.size() > MAX_PAYLOAD_BYTES) {
    append_error_line(batch, number, long_line_text(text.size()));
    return;
  }
  std::string& out = batch.output;
  const std::size_t start = out.size();
  std::string reason;
  try {
    JsonValue payload = parse_json(text);
    JsonValue explanation;
    if (job.output == LineOutput::explanation) {
      explanation = alert_normalizer::explain_alert(payload, job.source_hint);
    }
    try {
      if (job.output == LineOutput::record) {
        alert_normalizer::append_alert_record(out, payload, job.source_hint);
      } else {
        append_json_text(out, explanation, JsonStyle::compact);
        if (explanation.contains("error")) ++batch.failed;
        release(explanation);
      }
      out += '\n';
      release(payload);
      return;
    } catch (const JsonDepthError& error) {
      reason = unwritable_record_text(error);
    }
  } catch (const std::exception& error) {
    reason = error_text(error);
  }
  // The record that could not be written may have been written in part.
  out.resize(start);
  append_error_line(batch, number, reason);
}

void normalize_batch(Batch& batch, const LineJob& job) {
  // Records run about two and a half times the size of their payloads.
  batch.output.reserve(batch.input.size() * 3);
  const char* data = batch.input.data();
  const std::size_t size = batch.input.size();
  std::size_t number = batch.first_line;
  auto long_line = batch.long_lines.begin();
  for (std::size_t start = 0; start < size; ++number) {
    const char* newline = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
    const std::size_t end = static_cast<std::size_t>(newline - data);
    if (long_line != batch.long_lines.end() && long_line->offset == start) {
      append_error_line(batch, number, long_line_text(long_line->bytes));
      ++long_line;
    } else {
      normalize_line(std::string_view(data + start, end - start), number, job, batch);
    }
    start = end + 1;
  }
}

// memchr skips whole lines at a time, where a byte-by-byte count does not.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
    ++lines;
    ++p;
  }
  return lines;
}

// True when a read would not block: input is waiting, or the end (or an error) is there.
bool input_waiting(int fd) {
  pollfd request{fd, POLLIN, 0};
  while (true) {
    const int n = ::poll(&request, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read itself report the problem
  }
}

// Reads the descriptor in large blocks and hands out whole lines. A line longer than the
// cap is counted but not kept, so memory stays bounded whatever the input.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), block_(READ_SIZE, '\0') {}

  // Appends whole lines to batch.input until it holds about BATCH_SIZE bytes (more for a
  // longer line) or the input ends. A last line without a newline gets one. With
  // may_stop, or once the batch holds a line, it stops early instead of waiting for input
  // that has not arrived, so that a live stream's records go out at once; the return
  // value says whether it stopped so.
  bool fill(Batch& batch, bool may_stop) {
    while (batch.input.size() < BATCH_SIZE) {
      if (pos_ == end_) {
        if (!eof_ && (may_stop || !batch.input.empty()) && !input_waiting(fd_)) return true;
        if (!refill()) {
          if (in_line_) end_line(batch);
          return false;
        }
      }
      const std::string_view available(block_.data() + pos_, end_ - pos_);
      if (in_line_) {
        // The rest of a line begun in an earlier block.
        const std::size_t newline = available.find('\n');
        add_to_line(available.substr(0, newline));
        if (newline == std::string_view::npos) {
          pos_ = end_;
          continue;
        }
        pos_ += newline + 1;
        end_line(batch);
        continue;
      }
      const std::size_t room = BATCH_SIZE - batch.input.size();
      // The last newline that keeps the batch within its size, else the first at all.
      std::size_t newline = available.rfind('\n', room - 1);
      if (newline == std::string_view::npos) newline = available.find('\n', room);
      if (newline == std::string_view::npos) {
        in_line_ = true;
        add_to_line(available);
        pos_ = end_;
        continue;
      }
      // Lines that lie within one block are shorter than the cap.
      batch.input += available.substr(0, newline + 1);
      pos_ += newline + 1;
    }
    return false;
  }

  bool done() const { return eof_ && pos_ == end_ && !in_line_; }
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

  void add_to_line(std::string_view piece) {
    if (piece.empty()) return;
    line_bytes_ += piece.size();
    last_byte_ = piece.back();
    if (line_bytes_ > MAX_LINE_BYTES) {
      // Too long whatever follows: keep counting, stop keeping.
      partial_.clear();
      return;
    }
    partial_ += piece;
  }

  void end_line(Batch& batch) {
    if (line_bytes_ > MAX_LINE_BYTES) {
      const std::size_t bytes = line_bytes_ - (last_byte_ == '\r' ? 1 : 0);
      batch.long_lines.push_back({batch.input.size(), bytes});
    } else {
      batch.input += partial_;
    }
    batch.input += '\n';
    partial_.clear();
    line_bytes_ = 0;
    in_line_ = false;
  }

  int fd_;
  std::string block_;
  std::size_t pos_ = 0;  // block_[pos_, end_) is read but not yet handed out
  std::size_t end_ = 0;
  bool in_line_ = false;  // a line has begun whose newline has not been read yet
  std::string partial_;   // its bytes, while it is within the cap
  std::size_t line_bytes_ = 0;
  char last_byte_ = '\0';
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace

LinesResult normalize_lines(int in_fd, int out_fd, std::string_view source_hint,
                            LineOutput output) {
  const LineJob job{source_hint, output};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
  // The process-wide normalizer is made here, not by the first worker to need it.
  alert_normalizer::get_normalizer();

  RoundWorkers pool(workers);
  LineReader reader(in_fd);
  LinesResult result;
  // Batches are reused round after round, so their buffers are allocated once.
  std::vector<Batch> batches(workers * BATCHES_PER_WORKER);
  // The input a round takes when its lines are short enough to fill every batch.
  const std::size_t round_bytes = batches.size() * BATCH_SIZE;
  while (!reader.done() && !result.write_failed) {
    std::size_t used = 0;
    std::size_t bytes = 0;
    const std::size_t lines_before = result.lines;
    bool stalled = false;
    // A round ends when the batches are full, or when no more input is waiting. Batches
    // of long lines hold a line each: a round takes no more input than small lines would
    // fill it with, but a batch for each worker, so that long lines do not keep the
    // buffers of every batch in memory, nor pay for touching them the first time.
    const auto round_full = [&] {
      return used == batches.size() || (used >= workers && bytes >= round_bytes);
    };
    for (; !round_full() && !reader.done() && !stalled; ++used) {
      Batch& batch = batches[used];
      batch.input.clear();
      batch.long_lines.clear();
      batch.output.clear();
      batch.failed = 0;
      stalled = reader.fill(batch, result.lines > lines_before);
      batch.first_line = result.lines + 1;
      result.lines += count_lines(batch.input);
      bytes += batch.input.size();
    }
    // Batches are independent, so workers take them in any order; output keeps input order.
    const std::span<Batch> round(batches.data(), used);
    pool.run(round.size(), [&](std::size_t i) { normalize_batch(round[i], job); });
    for (const Batch& batch : round) {
      result.failed += batch.failed;
      if (!result.write_failed && write_all(out_fd, batch.output) < batch.output.size()) {
        result.write_failed = true;
      }
    }
  }
  result.read_failed = reader.failed();
  return result;
}

}  // namespace bv::alert_tool
