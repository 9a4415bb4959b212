// Throughput of normalize_alert on the three payload shapes, and of the rules alone.
// Run: build/bench/alert_normalizer_bench --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include <brackenvolde/alert_explanation.hpp>
#include <brackenvolde/alert_normalizer.hpp>

namespace {

using bv::JsonValue;
namespace alerts = bv::alert_normalizer;

const JsonValue& payload(int shape) {
  static const JsonValue payloads[] = {
      JsonValue::parse(R"({"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry",
                           "time": "2026-05-27T14:30:00Z", "exchange": "CME"})"),
      JsonValue::parse(R"({"text": "MES Long @ 5234.50 \u2014 Kestrow",
                           "timestamp": "2026-05-27T14:30:00Z", "source": "discord"})"),
      JsonValue::parse(R"({"message": "Short NQ here, stop 21050", "time": 1716820200123,
                           "id": 42})"),
  };
  return payloads[shape];
}

const char* const SHAPE_NAMES[] = {"tradingview", "discord", "generic"};

// The payload is copied into the record, as a caller that keeps its payload pays (the
// server moves its payload in instead).
void BM_NormalizeAlert(benchmark::State& state) {
  const JsonValue& data = payload(static_cast<int>(state.range(0)));
  alerts::get_normalizer();
  for (auto _ : state) {
    JsonValue record = alerts::normalize_alert(data, "webhook");
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SHAPE_NAMES[state.range(0)]);
}
BENCHMARK(BM_NormalizeAlert)->Arg(0)->Arg(1)->Arg(2);

// What any function that returns the record as a JsonValue pays before it decides anything:
// a copy of a finished record (every node allocated and filled) and its destruction.
void BM_RecordCopyAndFree(benchmark::State& state) {
  const JsonValue record =
      alerts::normalize_alert(payload(static_cast<int>(state.range(0))), "webhook");
  for (auto _ : state) {
    JsonValue copy = record;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SHAPE_NAMES[state.range(0)]);
}
BENCHMARK(BM_RecordCopyAndFree)->Arg(0)->Arg(1)->Arg(2);

// The record written as one compact line straight from the payload, as --lines does.
void BM_AppendAlertRecord(benchmark::State& state) {
  const JsonValue& data = payload(static_cast<int>(state.range(0)));
  alerts::get_normalizer();
  std::string out;
  for (auto _ : state) {
    out.clear();
    alerts::append_alert_record(out, data, "webhook");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SHAPE_NAMES[state.range(0)]);
}
BENCHMARK(BM_AppendAlertRecord)->Arg(0)->Arg(1)->Arg(2);

// What the server works out for each alert it keeps for the dashboard, beside the record:
// the rule that decided the direction, and the hints about the payload.
void BM_DashboardDirectionRule(benchmark::State& state) {
  const JsonValue record =
      alerts::normalize_alert(payload(static_cast<int>(state.range(0))), "webhook");
  for (auto _ : state) benchmark::DoNotOptimize(alerts::direction_rule(record));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SHAPE_NAMES[state.range(0)]);
}
BENCHMARK(BM_DashboardDirectionRule)->Arg(0)->Arg(1)->Arg(2);

void BM_DashboardHints(benchmark::State& state) {
  const JsonValue& data = payload(static_cast<int>(state.range(0)));
  alerts::get_normalizer();
  for (auto _ : state) benchmark::DoNotOptimize(alerts::alert_hints(data, "webhook"));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(SHAPE_NAMES[state.range(0)]);
}
BENCHMARK(BM_DashboardHints)->Arg(0)->Arg(1)->Arg(2);

void BM_DetectDirection(benchmark::State& state) {
  const alerts::AlertNormalizer& normalizer = alerts::get_normalizer();
  const JsonValue texts[] = {"MES Long Entry", "Flatten short position now", "Trend check"};
  const JsonValue& text = texts[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(normalizer._detect_direction(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectDirection)->Arg(0)->Arg(1)->Arg(2);

void BM_ParseTimestamp(benchmark::State& state) {
  const alerts::AlertNormalizer& normalizer = alerts::get_normalizer();
  const JsonValue times[] = {"2026-05-27T14:30:00Z", 1716820200123, "2026-05-27 14:30:00"};
  const JsonValue& time = times[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(normalizer._parse_timestamp(time));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTimestamp)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
