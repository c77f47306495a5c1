#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "text/QelCharacters.h"

using namespace qel;

namespace {

const char* const kUcd = "/usr/share/unicode";

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool HaveUnicodeData() {
  return std::ifstream(std::string(kUcd) + "/CaseFolding.txt").good() &&
         std::ifstream(std::string(kUcd) + "/DerivedAge.txt").good() &&
         std::ifstream(std::string(kUcd) + "/UnicodeData.txt").good();
}

// Runs a table generator of tools/ and compares what it writes with the
// checked-in file.
void ExpectGenerated(const std::string& generator, const std::string& checkedIn) {
  if (!HaveUnicodeData()) GTEST_SKIP() << "unicode-data is not installed";
  if (std::system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string source = QEL_SOURCE_DIR;
  // One file per generator: the table tests run side by side under ctest -j.
  const std::string out = testing::TempDir() + generator + ".generated.inc";
  const std::string command =
      "python3 '" + source + "/tools/" + generator + "' --ucd " + kUcd + " --output '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadFile(out), ReadFile(source + "/" + checkedIn))
      << checkedIn << " differs from what tools/" << generator << " generates";
  std::remove(out.c_str());
}

}  // namespace

TEST(Characters, WordSeparators) {
  for (Char c : {0x0020, 0x00A0, 0x1680, 0x180E, 0x2000, 0x200B, 0x202F, 0x205F, 0x3000, 0x0903, 0x0BD7, 0x1938})
    EXPECT_TRUE(IsWordSeparator(c)) << std::hex << unsigned(c);
  for (Char c :
       {0x0000, 0x0001, 0x0009, 0x000A, 0x000D, 0x002C, 0x002E, 0x0041, 0x00AD, 0x200C, 0x2028, 0x1939, 0xFFFF})
    EXPECT_FALSE(IsWordSeparator(c)) << std::hex << unsigned(c);
}

// Under the default rule what ends a word is the separators; under the other
// every character but a letter, a mark, a decimal digit, "_" or a surrogate.
TEST(Characters, WordBreakRules) {
  const TQelBreakChars spaces(wbSpaces), nonWord(wbNonWordChars);
  for (unsigned c = 0; c <= 0xFFFF; ++c) ASSERT_EQ(spaces(Char(c)), IsWordSeparator(Char(c))) << std::hex << c;
  for (Char c : {u'a', u'Z', u'0', u'9', u'_', Char(0x00E9), Char(0x00DF), Char(0x0301), Char(0x0903), Char(0x0416),
                 Char(0x4E00), Char(0xAC00), Char(0x0660), Char(0xD800), Char(0xDFFF)})
    EXPECT_FALSE(nonWord(c)) << std::hex << unsigned(c);
  for (Char c : {u' ', u',', u'.', u'-', u'\n', u'\r', u'\t', Char(0), Char(0x00A0), Char(0x00B2), Char(0x2013),
                 Char(0x2028), Char(0x3000), Char(0xE000), Char(0xFFFD), Char(0xFFFF)})
    EXPECT_TRUE(nonWord(c)) << std::hex << unsigned(c);
}

TEST(Characters, WordTableIsReproducible) { ExpectGenerated("gen_word_table.py", "text/QelWordCharsData.inc"); }

// The separator set is the Zs and Mc of version 4.0.0. Today's database still
// gives it, once the three marks reclassified as Mc since then are taken out
// and the two characters that left Zs are put back.
TEST(Characters, WordSeparatorsAreZsAndMcOfVersion4) {
  if (!HaveUnicodeData()) GTEST_SKIP() << "unicode-data is not installed";
  std::map<unsigned, std::pair<unsigned, int>> age;  // first -> (last, major*100+minor)
  std::istringstream ages(ReadFile(std::string(kUcd) + "/DerivedAge.txt"));
  for (std::string line; std::getline(ages, line);) {
    unsigned lo, hi, major, minor;
    if (std::sscanf(line.c_str(), "%x..%x ; %u.%u", &lo, &hi, &major, &minor) == 4 ||
        (std::sscanf(line.c_str(), "%x ; %u.%u", &lo, &major, &minor) == 3 && (hi = lo, true)))
      age[lo] = {hi, int(major * 100 + minor)};
  }
  auto ageOf = [&](unsigned c) {
    auto it = age.upper_bound(c);
    return (it != age.begin() && c <= (--it)->second.first) ? it->second.second : 9999;
  };
  std::set<unsigned> expected{0x180E, 0x200B};
  std::istringstream data(ReadFile(std::string(kUcd) + "/UnicodeData.txt"));
  for (std::string line; std::getline(data, line);) {
    const unsigned c = std::stoul(line, nullptr, 16);
    const std::string cat = line.substr(line.find(';', line.find(';') + 1) + 1, 2);
    if (c <= 0xFFFF && (cat == "Zs" || cat == "Mc") && ageOf(c) <= 400) expected.insert(c);
  }
  for (unsigned c : {0x1734, 0x302E, 0x302F}) expected.erase(c);
  ASSERT_EQ(expected.size(), 150u);
  for (unsigned c = 0; c <= 0xFFFF; ++c) EXPECT_EQ(IsWordSeparator(Char(c)), expected.count(c) == 1) << std::hex << c;
}

TEST(Characters, UpperChar) {
  const std::pair<Char, Char> cases[] = {
      {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'1', u'1'},     {0x0069, 0x0049},
      {0x006B, 0x004B}, {0x0073, 0x0053}, {0x03C3, 0x03A3}, {0x00FF, 0x0178}, {0x00E9, 0x00C9},
      {0x0345, 0x0399}, {0x00B5, 0x039C}, {0x03B9, 0x0399}, {0x03BC, 0x039C}, {0x0430, 0x0410},
      {0x01C6, 0x01C4}, {0x1E61, 0x1E60}, {0xFF41, 0xFF21},  // Kelvin sign and long s fold, but lose to K and S
      {0x00DF, 0x00DF}, {0x03C2, 0x03C2}, {0x017F, 0x017F}, {0x01C5, 0x01C5}, {0x0130, 0x0130},
      {0x0131, 0x0131}, {0x212A, 0x212A}, {0x1E9E, 0x1E9E}, {0x10D0, 0x10D0}, {0x2D00, 0x2D00},
      {0x13A0, 0x13A0}, {0xAB70, 0xAB70}, {0xD801, 0xD801}, {0x0001, 0x0001},
  };
  for (auto [c, upper] : cases) EXPECT_EQ(unsigned(UpperChar(c)), unsigned(upper)) << std::hex << unsigned(c);
  EXPECT_EQ(UpperText(u"Stra\u00DFe \u03C3\u03C2 \u00B5"), u"STRA\u00DFE \u03A3\u03C2 \u039C");
  EXPECT_EQ(UpperText(u""), u"");
}

// A template upper-cased once must match itself in an upper-cased text.
TEST(Characters, UpperCharIsIdempotent) {
  for (unsigned c = 0; c <= 0xFFFF; ++c) EXPECT_EQ(UpperChar(UpperChar(Char(c))), UpperChar(Char(c))) << std::hex << c;
}

TEST(Characters, CaseTableIsReproducible) { ExpectGenerated("gen_case_table.py", "platform/QelUpperCaseData.inc"); }
