#include "server/pages.hpp"

#include <string>

#include <gtest/gtest.h>

namespace bv::server {
namespace {

// Text inserted for one mark may hold marks of its own; they are shown, never filled.
TEST(RenderSetupPage, FillsEachMarkOnceAndNeverInsideInsertedText) {
  const std::string page_template = "A{{config_path}}B{{config_text}}C{{config_status}}D{{unknown}}";
  EXPECT_EQ(render_setup_page(page_template, "{{config_text}}", "{{config_status}}{{config_path}}", std::nullopt),
            "A{{config_text}}B{{config_status}}{{config_path}}C"
            "<p class=\"ok\">The configuration loaded without problems.</p>D{{unknown}}");

  // 2,000 marks in the file used to give a page of tens of megabytes.
  std::string config_text;
  for (int i = 0; i < 2000; ++i) config_text += "{{config_text}}";
  const std::string page = render_setup_page("<pre>{{config_text}}</pre>", "/c.json", config_text, std::nullopt);
  EXPECT_EQ(page, "<pre>" + config_text + "</pre>");
}

}  // namespace
}  // namespace bv::server
