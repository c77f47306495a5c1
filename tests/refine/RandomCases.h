// Random expressions (all five operators, phrases, wildcards, non-ASCII
// words) and random contents (UTF-8, Windows-1252 bytes, separators, cut
// sequences, line feeds) for the tests that compare the content test with
// the executer.
#pragma once

#include <iterator>
#include <random>
#include <string>

namespace qel::test {

inline std::string RandomExpression(std::mt19937& rng, int depth) {
  static const char* const words[] = {"ab",       "ba",
                                      "a",        "b",
                                      "abc",      "AB",
                                      "b*",       "a?b",
                                      "*",        "a*c",
                                      "?",        "x",
                                      "\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                                      "a.b",      "\xE2\x82\xAC",
                                      "*b",       "a**"};
  static const char* const phrases[] = {"'ab ba'",      "'a b'", "'a?b c'", "\"b a\"", "'x,'",
                                        "'\302\240ab'",  // U+00A0 (octal: a hex escape would take the "ab")
                                        "' a'",         "'b '"};
  const auto term = [&] {
    return rng() % 5 == 0 ? std::string(phrases[rng() % std::size(phrases)])
                          : std::string(words[rng() % std::size(words)]);
  };
  if (depth <= 0 || rng() % 3 == 0) return term();
  // One call per statement: the operands of + are evaluated in an order the
  // compilers choose differently, and the cases must not depend on it.
  const auto binary = [&](const char* op) {
    std::string left = RandomExpression(rng, depth - 1);
    return left + op + RandomExpression(rng, depth - 1);
  };
  switch (rng() % 9) {
    case 0: return binary(" AND ");
    case 1: return binary(" OR ");
    case 2: return "NOT " + RandomExpression(rng, depth - 1);
    case 3: return binary(" + ");
    case 4: return binary(" | ");
    case 5: return binary(" - ");
    case 6: return "(" + RandomExpression(rng, depth - 1) + ")";
    default: {
      std::string left = term();
      return left + " NEAR " + term();
    }
  }
}

inline std::string RandomContent(std::mt19937& rng, std::size_t pieces) {
  static const char* const alphabet[] = {"a",        "b",
                                         "A",        "B",
                                         "c",        " ",
                                         " ",        "ab",
                                         "ba",       "\xC2\xA0",
                                         "\xA0",     "\xC3\xA9",
                                         "\xE9",     "\xE2\x82\xAC",
                                         "\x80",     "\xF0\x9F\x98\x80",
                                         ",",        "\n",
                                         "\t",       "x",
                                         ".",        "\xC3",
                                         "\xE2\x82", "\x01",
                                         "abc ",     "\xE3\x80\x80"};
  std::string s;
  for (std::size_t i = 0; i < pieces; ++i) s += alphabet[rng() % std::size(alphabet)];
  return s;
}

}  // namespace qel::test
