// The checks a configuration must pass before the bot may use it. Numbers compare by
// value across integers, unsigned integers and doubles, with a boolean counting as 0 or 1;
// anything else where a number is needed is a ConfigTypeError, not a problem in the list.
#include <brackenvolde/config_loader.hpp>

#include <cmath>
#include <compare>

#include "common/json_depth.hpp"
#include "config/loader_steps.hpp"

namespace bv::config_loader {
namespace {

// 128 bits hold both the signed and the unsigned 64-bit integers of JSON, and a sum of three of
// them, without overflow.
__extension__ typedef __int128 Wide;

// A JSON number held exactly: integers (and booleans) as a wide integer, doubles as is.
// Sums and comparisons follow arithmetic on the values, not on their JSON kinds.
struct Number {
  // The defaults make Number{} the integer 0; check_trims relies on that both to start its total
  // and to test for more than zero.
  bool is_double = false;
  Wide integer = 0;
  double real = 0.0;

  // Rounds integers that a double cannot hold, such as 9007199254740993, which is why compare()
  // does not go through it.
  double as_double() const { return is_double ? real : static_cast<double>(integer); }
};

// The value's kind decides, not its size. Null and strings end in the throw, so a caller that
// accepts an absent or null setting must deal with it first; where is the dotted name the message
// shows.
Number number_at(const JsonValue& value, const std::string& where) {
  switch (value.type()) {
    case JsonValue::value_t::boolean:
      return {false, value.get<bool>() ? 1 : 0, 0.0};
    case JsonValue::value_t::number_integer:
      return {false, value.get<JsonValue::number_integer_t>(), 0.0};
    case JsonValue::value_t::number_unsigned:
      return {false, static_cast<Wide>(value.get<JsonValue::number_unsigned_t>()), 0.0};
    case JsonValue::value_t::number_float:
      return {true, 0, value.get<double>()};
    default:
      throw ConfigTypeError(detail::type_mismatch(where, "a number", value));
  }
}

Number add(const Number& a, const Number& b) {
  // Integers add exactly. One double makes the result a double, and a running total then stays
  // one: 1 + 2.5 gives 3.5, and adding 1 gives 4.5.
  if (!a.is_double && !b.is_double) return {false, a.integer + b.integer, 0.0};
  return {true, 0, a.as_double() + b.as_double()};
}

// Exact ordering of an integer against a double (NaN is unordered).
std::partial_ordering compare_wide_double(Wide i, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  // This is 2^126. Casting a double beyond Wide's range is undefined, so larger magnitudes and the
  // infinities are settled here; the integers compared are sums of a few 64-bit values and lie far
  // inside the bound.
  constexpr double two_to_126 = 8.5070591730234616e37;
  if (d >= two_to_126) return std::partial_ordering::less;
  if (d <= -two_to_126) return std::partial_ordering::greater;
  // Comparing with the floor avoids rounding i. Against 2.5 the floor is 2: 3 is greater, while 2
  // ties with the floor and the leftover fraction makes it less. Against -2.5 the floor is -3, so
  // -3 is less and -2 greater.
  const double whole = std::floor(d);
  const Wide floor_value = static_cast<Wide>(whole);
  if (i < floor_value) return std::partial_ordering::less;
  if (i > floor_value) return std::partial_ordering::greater;
  return d > whole ? std::partial_ordering::less : std::partial_ordering::equivalent;
}

std::partial_ordering compare(const Number& a, const Number& b) {
  if (!a.is_double && !b.is_double) return a.integer <=> b.integer;
  if (a.is_double && b.is_double) return a.real <=> b.real;
  if (!a.is_double) return compare_wide_double(a.integer, b.real);
  // The operands were swapped to reuse the helper; 0 <=> turns less into greater and back, and
  // leaves unordered as it is.
  return 0 <=> compare_wide_double(b.integer, a.real);
}

bool within(const Number& value, IntegerRange range) {
  // Both ends belong to the range. NaN is unordered, so both tests are false for it and it counts
  // as outside.
  return compare(value, Number{false, range.low, 0.0}) >= 0 &&
         compare(value, Number{false, range.high, 0.0}) <= 0;
}

// "1-65535", as the messages write a range.
std::string range_text(IntegerRange range) {
  return std::to_string(range.low) + "-" + std::to_string(range.high);
}

std::string wide_text(Wide value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    // The remainder of a negative value is negative or zero, so each digit is negated by itself;
    // negating the whole value would overflow for the smallest Wide. For -12 the digits come as 2,
    // then 1, each put in front, and the sign is added last.
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

std::string number_text(const Number& n) {
  return n.is_double ? double_text(n.real) : wide_text(n.integer);
}

// A section the checks read: absent reads as an empty object; present, it must be one.
const JsonValue& section(const JsonValue& parent, const char* key, const std::string& where) {
  // Static because the function returns a reference, which must outlive the call.
  static const JsonValue empty = JsonValue::object();
  const auto found = parent.find(key);
  if (found == parent.end()) return empty;
  if (!found->is_object()) throw ConfigTypeError(detail::type_mismatch(where, "an object", *found));
  return *found;
}

// Returns a reference to the member or to fallback itself, so fallback must outlive the result; a
// temporary would dangle. A member that is present but null is returned as null, not replaced.
const JsonValue& member_or(const JsonValue& object, const char* key, const JsonValue& fallback) {
  const auto found = object.find(key);
  return found == object.end() ? fallback : *found;
}

const JsonValue NULL_VALUE = nullptr;
const JsonValue ZERO = 0;

void check_port(const JsonValue& data, std::vector<std::string>& problems) {
  const JsonValue& port = member_or(section(data, "server", "server"), "port", NULL_VALUE);
  if (port.is_null()) return;
  if (!within(number_at(port, "server.port"), PORT_RANGE)) {
    problems.push_back("server.port must be " + range_text(PORT_RANGE) + ", got " + value_text(port));
  }
}

void check_projectx_accounts(const JsonValue& brokers, bool skip_account_check,
                             std::vector<std::string>& problems) {
  const JsonValue& projectx = section(brokers, "projectx", "brokers.projectx");
  // The section is read before this test, so a projectx that is not an object throws even when the
  // account check is skipped.
  if (skip_account_check || !is_truthy(member_or(projectx, "enabled", NULL_VALUE))) return;
  const JsonValue& accounts = member_or(projectx, "accounts", NULL_VALUE);
  // Tested before the kind: a value that is_truthy turns down becomes a listed problem, and one it
  // accepts that is not an array throws below.
  if (!is_truthy(accounts)) {
    problems.emplace_back("brokers.projectx.accounts is empty but projectx is enabled");
    return;
  }
  if (!accounts.is_array()) {
    throw ConfigTypeError(detail::type_mismatch("brokers.projectx.accounts", "an array", accounts));
  }
  // Disabled accounts are checked too, and one account can add two problems.
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const std::string where = "brokers.projectx.accounts[" + std::to_string(i) + "]";
    const JsonValue& account = accounts[i];
    if (!account.is_object()) throw ConfigTypeError(detail::type_mismatch(where, "an object", account));
    if (!is_truthy(member_or(account, "id", NULL_VALUE))) problems.push_back(where + " missing 'id'");
    if (!is_truthy(member_or(account, "name", NULL_VALUE))) problems.push_back(where + " missing 'name'");
  }
}

void check_tradovate(const JsonValue& brokers, std::vector<std::string>& problems) {
  const JsonValue& tradovate = section(brokers, "tradovate", "brokers.tradovate");
  if (!is_truthy(member_or(tradovate, "enabled", NULL_VALUE))) return;
  if (!is_truthy(member_or(tradovate, "account_id", NULL_VALUE))) {
    problems.emplace_back("brokers.tradovate.account_id required when enabled");
  }
  if (!is_truthy(member_or(tradovate, "account_spec", NULL_VALUE))) {
    problems.emplace_back("brokers.tradovate.account_spec required when enabled");
  }
}

void check_trims(const JsonValue& strategy, const char* key, const char* label,
                 std::vector<std::string>& problems) {
  const std::string prefix = std::string("strategy.") + key;
  const JsonValue& instrument = section(strategy, key, prefix);
  // With contracts 3 and trims of 1, 1 and 2, the total is 4 and a problem is listed; a total of
  // exactly 3 passes.
  Number total;
  for (const char* trim : {"first_trim_contracts", "second_trim_contracts", "runner_contracts"}) {
    total = add(total, number_at(member_or(instrument, trim, ZERO), prefix + "." + trim));
  }
  const JsonValue& contracts_value = member_or(instrument, "contracts", ZERO);
  const Number contracts = number_at(contracts_value, prefix + ".contracts");
  // Contracts of zero or less, which includes an absent key, switch the comparison off.
  if (compare(contracts, Number{}) > 0 && compare(total, contracts) > 0) {
    problems.push_back(std::string(label) + " trim contracts (" + number_text(total) +
                       ") exceed total contracts (" + value_text(contracts_value) + ")");
  }
}

void check_eod_flatten(const JsonValue& strategy, std::vector<std::string>& problems) {
  const JsonValue& eod = section(strategy, "eod_flatten", "strategy.eod_flatten");
  if (!is_truthy(member_or(eod, "enabled", NULL_VALUE))) return;
  const JsonValue& hour = member_or(eod, "hour", ZERO);
  const JsonValue& minute = member_or(eod, "minute", ZERO);
  // Both are converted before either range is tested, so a wrong kind throws before this function
  // lists a problem. An absent hour or minute is tested as 0.
  const Number hour_number = number_at(hour, "strategy.eod_flatten.hour");
  const Number minute_number = number_at(minute, "strategy.eod_flatten.minute");
  if (!within(hour_number, EOD_HOUR_RANGE)) {
    problems.push_back("strategy.eod_flatten.hour must be " + range_text(EOD_HOUR_RANGE) + ", got " +
                       value_text(hour));
  }
  if (!within(minute_number, EOD_MINUTE_RANGE)) {
    problems.push_back("strategy.eod_flatten.minute must be " + range_text(EOD_MINUTE_RANGE) +
                       ", got " + value_text(minute));
  }
}

}  // namespace

// An empty result means the configuration passed. Range and completeness problems collect in the
// order of the calls below, so the user sees them together; a value of the wrong kind throws at
// once and the problems found so far are lost with the vector.
std::vector<std::string> _validate_config(const JsonValue& data, bool skip_account_check) {
  if (!data.is_object()) {
    throw ConfigTypeError(detail::type_mismatch("configuration", "an object", data));
  }
  std::vector<std::string> problems;
  check_port(data, problems);
  const JsonValue& brokers = section(data, "brokers", "brokers");
  check_projectx_accounts(brokers, skip_account_check, problems);
  check_tradovate(brokers, problems);
  const JsonValue& strategy = section(data, "strategy", "strategy");
  check_trims(strategy, "mes", "MES", problems);
  check_trims(strategy, "mnq", "MNQ", problems);
  check_eod_flatten(strategy, problems);
  return problems;
}

}  // namespace bv::config_loader
