/*
 * Splits the Markdown into lines, finds the one equal to the heading and walks on from there,
 * keeping the latest non-empty line as the label for the next fence. The views used on the way
 * point into the caller's text, while the returned blocks own copies.
 */
#include "tests/support/doc_blocks.hpp"

namespace bv::testing {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::size_t heading_level(std::string_view line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  // Hashes count only with a space after them: "## Run" gives 2, "##Run" and "##" give 0.
  return level > 0 && level < line.size() && line[level] == ' ' ? level : 0;
}

}  // namespace

std::vector<DocBlock> doc_blocks(std::string_view markdown, std::string_view heading,
                                 std::string_view language) {
  const std::vector<std::string_view> lines = lines_of(markdown);
  std::vector<DocBlock> blocks;
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != heading) ++at;
  if (at == lines.size()) return blocks;
  const std::size_t level = heading_level(heading);
  std::string_view label;
  const std::string fence = "```" + std::string(language);
  for (++at; at < lines.size(); ++at) {
    const std::size_t this_level = heading_level(lines[at]);
    // Below "## Run", "### Notes" stays in the section and "## Next" ends it.
    if (this_level > 0 && this_level <= level) break;
    if (lines[at] != fence) {
      if (!lines[at].empty()) label = lines[at];
      continue;
    }
    DocBlock block{std::string(label), {}};
    // Block lines are consumed here, so a shell comment such as "# build" is not taken for a
    // heading.
    for (++at; at < lines.size() && lines[at] != "```"; ++at) {
      if (!block.text.empty()) block.text += '\n';
      block.text += lines[at];
    }
    blocks.push_back(std::move(block));
    label = {};
  }
  return blocks;
}

}  // namespace bv::testing
