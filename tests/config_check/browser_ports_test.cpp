/*
 * Asks the refusal test and the warning text about the same ports: a listed one such as 6000 must
 * give true and a warning, its neighbours 5999 and 6001 false and an empty string.
 */
#include <gtest/gtest.h>

#include "config_check/browser_ports.hpp"

namespace bv::config_check {
namespace {

TEST(BrowserPorts, TheBrowsersListAndNothingElse) {
  for (const long long port : {1LL, 21LL, 22LL, 25LL, 6000LL, 6665LL, 6669LL, 10080LL}) {
    EXPECT_TRUE(browsers_refuse_port(port)) << port;
    EXPECT_NE(refused_port_warning(port).find(std::to_string(port) + " (ERR_UNSAFE_PORT)"), std::string::npos);
  }
  for (const long long port : {0LL, 80LL, 443LL, 5555LL, 5999LL, 6001LL, 8080LL, 10081LL, 65535LL}) {
    EXPECT_FALSE(browsers_refuse_port(port)) << port;
    EXPECT_EQ(refused_port_warning(port), "");
  }
}

}  // namespace
}  // namespace bv::config_check
