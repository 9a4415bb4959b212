#include "tools/alert/alert_tool.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>
#include "common/file_text.hpp"
#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "common/write_all.hpp"
#include "tools/alert/line_reader.hpp"
#include "tools/alert/round_workers.hpp"

namespace bv::alert_tool {
namespace {

// Small batches keep each worker's buffers in cache and reused from round to round.
constexpr std::size_t BATCH_SIZE = 64 << 10;
constexpr std::size_t BATCHES_PER_WORKER = 4;
constexpr unsigned MAX_WORKERS = 8;

// Lines of input and what they turn into.
struct Batch : InputLines {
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

}  // namespace

LinesResult normalize_lines(int in_fd, int out_fd, std::string_view source_hint,
                            LineOutput output) {
  const LineJob job{source_hint, output};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
  // The process-wide normalizer is made here, not by the first worker to need it.
  alert_normalizer::get_normalizer();

  RoundWorkers pool(workers);
  LineReader reader(in_fd, BATCH_SIZE);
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
