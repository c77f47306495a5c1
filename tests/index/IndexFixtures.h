// What the index tests share: random expressions and contents, a database
// outside the searched tree, the filter of an expression, a pause that lets the files' timestamps fall
// behind the clock, and a tree on a file system with 1-second timestamps.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FixtureTree.h"
#include "RandomCases.h"
#include "index/QelIndexDb.h"
#include "index/QelIndexNarrowing.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"

namespace qel::test {

// Words, phrases and wildcards over a small alphabet, joined by every
// operator; contents made of their pieces, stray bytes included.
inline std::string IndexRandomTerm(std::mt19937& rng) {
  static const char* const words[] = {"abc",
                                      "bca",
                                      "cab",
                                      "abcab",
                                      "ABC",
                                      "aBc",
                                      "ab",
                                      "a",
                                      "x.ab",
                                      "\xC3\xA9ta",
                                      "\xC3\xA9t\xC3\xA9",
                                      "\342\202\254ab",  // U+20AC then "ab" (octal: a hex escape would take them)
                                      "caf\xC3\xA9",
                                      "a?c",
                                      "ab*a",
                                      "*bca",
                                      "abc*",
                                      "?",
                                      "c*b?a",
                                      "b?",
                                      "abcabcx",
                                      "zzz"};
  static const char* const phrases[] = {"'abc ba'", "'ab cab'", "\"bca abc\"", "'caf\xC3\xA9 abc'", "' ab'", "'abc '"};
  return rng() % 5 == 0 ? std::string(phrases[rng() % std::size(phrases)])
                        : std::string(words[rng() % std::size(words)]);
}

inline std::string IndexRandomExpression(std::mt19937& rng, int depth) {
  if (depth <= 0 || rng() % 3 == 0) return IndexRandomTerm(rng);
  // Operands drawn in order: the same cases whatever order a compiler
  // evaluates a sum's operands in.
  const auto two = [&](const char* op) {
    std::string left = IndexRandomExpression(rng, depth - 1);
    return left + op + IndexRandomExpression(rng, depth - 1);
  };
  switch (rng() % 9) {
    case 0: return two(" AND ");
    case 1: return two(" OR ");
    case 2: return "NOT " + IndexRandomExpression(rng, depth - 1);
    case 3: return two(" + ");
    case 4: return two(" | ");
    case 5: return two(" - ");
    case 6: return "(" + IndexRandomExpression(rng, depth - 1) + ")";
    default: {
      std::string left = IndexRandomTerm(rng);
      return left + " NEAR " + IndexRandomTerm(rng);
    }
  }
}

inline std::string IndexRandomContent(std::mt19937& rng) {
  static const char* const pieces[] = {"abc",     "ABC ",       "bca",       "cab ",         " ",  "\n", "caf\xC3\xA9",
                                       "CAF\xE9", "\xC3\xA9ta", "\xE9T\xC9", "\xE2\x82\xAC", "x.", "ab", "zz",
                                       "\xC3",    "\xA0"};
  std::string s;
  for (std::size_t i = rng() % 14; i > 0; --i)
    s += rng() % 4 == 0 ? RandomContent(rng, 1) : std::string(pieces[rng() % std::size(pieces)]);
  return s;
}

inline std::string DbPath(const FixtureTree& Store) { return Store.path("index.sqlite"); }

// Files written just before they are indexed are "racily clean": their
// timestamps do not prove that a later change would move them, so the index
// keeps them as unknown. Tests that count what the index rules out wait this
// long after writing.
inline void WaitPastTimestamps() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The filter of Expression over Dirs, or null where the index does not narrow.
inline std::shared_ptr<const TQelIndexFilter> FilterFor(TQelIndexDb& Db, const std::vector<std::string>& Dirs,
                                                        const std::string& Expression, bool MatchCase = false) {
  TQelRefine refine;
  refine.SearchOptions()->SetMatchCase(MatchCase);
  if (!refine.ParseTemplate(FromUtf8(Expression))) return nullptr;
  return MakeIndexFilter(Db, Dirs, refine.Code(), refine.ContentOptions());
}

// A directory on a small ext4 file system with 128-byte inodes, whose
// timestamps have whole seconds, mounted in a mount namespace of this
// process's own (it goes when the process does). Ok() is false where that
// cannot be done (not root, no loop device, no mkfs.ext4).
class CoarseTimestampTree {
 public:
  CoarseTimestampTree() {
    if (geteuid() != 0 || std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) return;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string image = store_.path("fs.img"), dir = store_.path("mnt");
    store_.dir("mnt");
    const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + dir + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) return;
    root_ = dir + "/tree";
    ok_ = ::mkdir(root_.c_str(), 0755) == 0;
  }
  ~CoarseTimestampTree() {
    if (!root_.empty()) {
      const std::string cmd = "umount '" + store_.path("mnt") + "' 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) {}
    }
  }
  bool Ok() const { return ok_; }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  FixtureTree store_;
  std::string root_;
  bool ok_ = false;
};

}  // namespace qel::test
