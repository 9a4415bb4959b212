// make_alert_corpus — writes N mixed alert payloads as JSON Lines to standard output, the
// same corpus every time: half TradingView webhooks, three in ten relayed Discord
// messages, the rest generic payloads. Used to time brackenvolde-alert --lines.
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

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  Sequence random;
  std::string line;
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
