// make_alert_corpus — writes N mixed alert payloads as JSON Lines to standard output, the
// same corpus every time: half TradingView webhooks, three in ten relayed Discord
// messages, the rest generic payloads. Used to time brackenvolde-alert --lines.
//   make_alert_corpus [N] [BYTES]
// With BYTES, every payload is a TradingView webhook grown to BYTES (newline included) by
// an "extra" object of text, number and flag members, as a template that sends a strategy's
// whole state would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fixed-seed generator, so every run times the same corpus.
class Sequence {
 public:
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

const char* const TICKERS[] = {"MES1!", "MNQ1!", "ES1!", "NQ1!", "MGC1!", "CL1!"};
const char* const ALERT_NAMES[] = {"MES Long Entry", "Short signal", "Exit all",
                                   "Go long now", "Flatten position", "Bearish cross",
                                   "Trend check", "Close long"};
const char* const MESSAGES[] = {"MES Long @ 5234.50 \\u2014 Kestrow", "Short NQ here, stop 21050",
                                "flat into the close", "Watching ES, no trade yet",
                                "BUY MGC 2350 target 2365"};

std::string time_value(Sequence& random) {
  const std::uint64_t seconds = 1767225600 + random.next(31536000);
  switch (random.next(4)) {
    case 0: return "\"2026-05-27T14:30:00Z\"";
    case 1: return std::to_string(seconds);
    case 2: return std::to_string(seconds * 1000 + random.next(1000));
    default: return "\"2026-05-27 14:" + std::to_string(10 + random.next(50)) + ":00\"";
  }
}

// A TradingView webhook of `bytes` bytes, newline included (at least its bare size).
std::string sized_line(Sequence& random, std::size_t bytes) {
  std::string line = "{\"ticker\": \"" + std::string(TICKERS[random.next(6)]) +
                     "\", \"alert_name\": \"" + ALERT_NAMES[random.next(8)] + "\", \"time\": " +
                     time_value(random) + ", \"extra\": {";
  const std::string close = "}, \"price\": 5234.25}\n";
  for (std::uint32_t k = 0;; ++k) {
    const char* const name = k % 3 == 0 ? "note" : k % 3 == 1 ? "level" : "on";
    std::string member = (k == 0 ? "\"" : ", \"") + std::string(name) + std::to_string(k) + "\": ";
    if (k % 3 == 0) {
      member += "\"" + std::string(MESSAGES[random.next(5)]) + "\"";
    } else if (k % 3 == 1) {
      member += std::to_string(random.next(100000)) + "." + std::to_string(random.next(100));
    } else {
      member += random.next(2) == 0 ? "true" : "false";
    }
    if (line.size() + member.size() + close.size() > bytes) break;
    line += member;
  }
  // Spaces make up the last few bytes.
  line += close;
  if (line.size() < bytes) line.insert(line.size() - 1, bytes - line.size(), ' ');
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const long bytes = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  Sequence random;
  std::string line;
  if (bytes > 0) {
    for (long i = 0; i < count; ++i) {
      line = sized_line(random, static_cast<std::size_t>(bytes));
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
  }
  for (long i = 0; i < count; ++i) {
    const std::uint32_t kind = random.next(10);
    if (kind < 5) {
      line = "{\"ticker\": \"" + std::string(TICKERS[random.next(6)]) + "\", \"price\": " +
             std::to_string(5000 + random.next(500)) + "." + std::to_string(random.next(4) * 25) +
             ", \"alert_name\": \"" + ALERT_NAMES[random.next(8)] + "\", \"time\": " +
             time_value(random) + ", \"exchange\": \"CME\"}";
    } else if (kind < 8) {
      line = "{\"text\": \"" + std::string(MESSAGES[random.next(5)]) +
             "\", \"timestamp\": \"2026-05-27T14:30:00Z\", \"source\": \"discord\"}";
    } else {
      line = "{\"message\": \"" + std::string(MESSAGES[random.next(5)]) + "\", \"time\": " +
             time_value(random) + ", \"id\": " + std::to_string(i) + "}";
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
