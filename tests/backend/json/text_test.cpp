#include "json/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(Utf8, ValidAndLossy) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::vector<Case> cases = {
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string(40, 'a') + "\xFF", false, std::string(40, 'a') + "\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", false, "\xEF\xBF\xBD"},  // cut short: one maximal subpart
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\n\v\f\r x y \r\n"), "x y");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE2\x80\x83x\xE3\x80\x80"), "x");  // NBSP, EM SPACE, U+3000
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // ZERO WIDTH SPACE is not one
  EXPECT_EQ(trim_white_space(" \xC2\xA0 "), "");
}

TEST(Echo, CutsLongValuesAfterTwoHundredCharacters) {
  EXPECT_EQ(echo("short"), "short");
  EXPECT_EQ(echo(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(echo(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
  EXPECT_EQ(echo(std::string(50'000'000, 'a')).size(), 203u);
  // Characters, not bytes: a cut never splits one.
  std::string euros;
  for (int i = 0; i < 300; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(echo(euros), euros.substr(0, 600) + "\u2026");
}

}  // namespace
}  // namespace ostrel
