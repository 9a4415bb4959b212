/*
 * Checks the read-only tree that wraps a parsed configuration. Most tests parse the same sample
 * text and look at it in two ways: through attr and path, which give wrapped members, and through
 * operator[], get and contains, which give the raw JSON beneath. The rest cover the errors for bad
 * keys and kinds, copying back to plain JSON, the text form, how long nodes and their data live,
 * and the limit on nesting.
 */
#include <gtest/gtest.h>

#include "common/json_depth.hpp"
#include <brackenvolde/config_loader.hpp>
#include "tests/config/config_files.hpp"

namespace bv::config_loader {
namespace {

// The list holds an object, a text, an array with an object inside and a number, so that each kind
// of element can be checked for wrapping.
const char* const TREE = R"({
    "name": "bot", "port": 5555, "ratio": 0.5, "none": null,
    "section": {"inner": {"deep": true}, "n": 1},
    "list": [{"id": 1}, "text", [{"id": 2}], 3]})";

TEST(ConfigNode, MembersWrapObjectsAndObjectElementsOfArrays) {
  const ConfigNode node(JsonValue::parse(TREE));
  EXPECT_FALSE(node.attr("name").is_node());
  EXPECT_EQ(node.attr("name").value(), "bot");
  EXPECT_EQ(node.attr("none").value(), nullptr);
  ASSERT_TRUE(node.attr("section").is_node());
  EXPECT_EQ(node.path("section.inner.deep").value(), true);
  EXPECT_EQ(node.attr("section").attr("n").value(), 1);

  const ConfigMember& list = node.attr("list");
  ASSERT_TRUE(list.is_list());
  ASSERT_EQ(list.list().size(), 4u);
  EXPECT_TRUE(list.at(0).is_node());
  EXPECT_EQ(list.at(0).node().get("id"), 1);
  EXPECT_FALSE(list.at(1).is_node());
  EXPECT_EQ(list.at(1).value(), "text");
  // An array inside an array stays plain JSON, objects in it included.
  EXPECT_FALSE(list.at(2).is_node());
  EXPECT_FALSE(list.at(2).is_list());
  EXPECT_TRUE(list.at(2).value()[0].is_object());
  // The list has four elements, so index 4 is the first one past its end.
  EXPECT_THROW(list.at(4), std::out_of_range);
}

TEST(ConfigNode, ItemAccessMembershipAndGetReadTheRawData) {
  const ConfigNode node(JsonValue::parse(TREE));
  EXPECT_TRUE(node["section"].is_object());
  EXPECT_EQ(node["section"]["inner"]["deep"], true);
  EXPECT_TRUE(node.contains("none"));
  EXPECT_FALSE(node.contains("missing"));
  EXPECT_EQ(node.get("missing", 7), 7);
  EXPECT_EQ(node.get("missing"), nullptr);
  // The fallback is for absent keys alone, so a caller that passes one must still expect null.
  EXPECT_EQ(node.get("none", 7), nullptr);  // present null is not the fallback
  EXPECT_EQ(node.get("ratio"), 0.5);
}

TEST(ConfigNode, MissingKeysAndWrongKindsAreErrors) {
  const ConfigNode node(JsonValue::parse(TREE));
  EXPECT_THROW(node.attr("missing"), std::out_of_range);
  EXPECT_THROW(node["missing"], std::out_of_range);
  try {
    node.path("section.missing.x");
    ADD_FAILURE() << "found";
  } catch (const std::out_of_range& e) {
    // The message names the path up to the key that was not found and leaves out the rest, here
    // ".x".
    EXPECT_STREQ(e.what(), "ConfigNode has no member 'section.missing'");
  }
  try {
    node.path("section.n.x");
    ADD_FAILURE() << "found";
  } catch (const ConfigTypeError& e) {
    // The key n exists, but a number has no members, so this is a type error and not an absent
    // key. The message names the value that stopped the walk.
    EXPECT_STREQ(e.what(), "section.n must be an object, got number");
  }
  EXPECT_THROW(node.attr("name").list(), ConfigTypeError);
  EXPECT_THROW(ConfigNode{JsonValue::array()}, ConfigTypeError);  // braces: not a declaration
  EXPECT_THROW(ConfigNode(JsonValue("text")), ConfigTypeError);
}

TEST(ConfigNode, ToDictIsAPlainEqualCopyInOrder) {
  const JsonValue data = JsonValue::parse(TREE);
  const ConfigNode node(data);
  const JsonValue dict = node.to_dict();
  EXPECT_EQ(dict, data);
  // Comparing the texts is stricter than comparing the values: 1 and 1.0 are equal as JSON numbers
  // but are written differently.
  EXPECT_EQ(dict.dump(), data.dump());
  EXPECT_EQ(node.attr("section").node().to_dict(), data["section"]);
}

TEST(ConfigNode, TextForm) {
  EXPECT_EQ(ConfigNode(JsonValue::parse(R"({"a": 1, "b": [2.0, "x"]})")).text(),
            R"(ConfigNode({"a": 1, "b": [2.0, "x"]}))");
  EXPECT_EQ(ConfigNode(JsonValue::object()).text(), "ConfigNode({})");
}

TEST(ConfigNode, ChildrenOutliveTheirParent) {
  ConfigNodePtr child;
  {
    const ConfigNode parent(JsonValue::parse(TREE));
    // The parent is destroyed at the end of this block, so the child must own or share what it
    // needs. The lookup of inner.deep below also reaches a node further down.
    child = parent.attr("section").node_ptr();
  }
  EXPECT_EQ(child->path("inner.deep").value(), true);
  EXPECT_EQ(child->get("n"), 1);
}

TEST(ConfigNode, CopiesShareTheTree) {
  const ConfigNode original(JsonValue::parse(TREE));
  const ConfigNode copy = original;
  // Equal addresses show that the copy uses the same JSON data and did not duplicate it.
  EXPECT_EQ(&copy._data(), &original._data());
  EXPECT_EQ(copy.path("section.inner.deep").value(), true);
}

TEST(ConfigNode, RefusesNestingTooDeepToWalk) {
  JsonValue data = JsonValue::object();
  data["a"] = testing::nested_arrays(100000);
  // The value is moved in, which avoids copying 100000 nested levels. The constructor has to
  // refuse it before anything walks the tree by recursion, since that could exhaust the stack.
  EXPECT_THROW(ConfigNode(std::move(data)), JsonDepthError);
}

}  // namespace
}  // namespace bv::config_loader
