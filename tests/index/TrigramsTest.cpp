// Trigrams of contents against the plain definition (decode whole, pad with
// a space each side, take every window of three), over contents
// full of stray bytes and cut sequences fed in pieces of any size; the
// literal trigrams; the posting list blobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "RandomCases.h"
#include "index/QelPostings.h"
#include "index/QelTrigrams.h"
#include "platform/QelUnicode.h"
#include "platform/QelUpperCase.h"
#include "text/QelTextStream.h"

using namespace qel;

namespace {

std::vector<TQelTrigram> Reference(const std::string& Content) {
  const String text = u" " + ContentToText(Content) + u" ";
  std::set<TQelTrigram> set;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) set.insert(MakeTrigram(text[i], text[i + 1], text[i + 2]));
  return {set.begin(), set.end()};
}

}  // namespace

TEST(Trigrams, AreThoseOfTheDecodedText) {
  std::mt19937 rng(1712);
  TQelTrigramCollector collector;
  for (int round = 0; round < 3000; ++round) {
    const std::string content = test::RandomContent(rng, rng() % 4 == 0 ? 200 + rng() % 400 : rng() % 12);
    collector.Begin();
    for (std::size_t at = 0; at < content.size();) {
      const std::size_t n = std::min<std::size_t>(content.size() - at, 1 + rng() % 9);
      collector.Feed(std::string_view(content).substr(at, n));
      at += n;
    }
    collector.End();
    std::vector<TQelTrigram> got = collector.Trigrams();
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, Reference(content)) << "content: " << content;
  }
  // The empty content still has its padding: "  " holds no trigram.
  collector.Begin();
  collector.End();
  EXPECT_TRUE(collector.Trigrams().empty());
}

// Without case the matcher compares upper-cased text units to the word's
// upper-cased units: every unit must be among the preimages of its upper
// form, or a file holding it would be ruled out.
TEST(Trigrams, EveryUnitIsAPreimageOfItsUpperForm) {
  std::size_t pairs = 0;
  for (unsigned c = 0; c < 0x10000; ++c) {
    const std::vector<Char> p = UpperPreimages(UpperChar(Char(c)));
    ASSERT_TRUE(std::binary_search(p.begin(), p.end(), Char(c))) << c;
    for (const Char x : p) ASSERT_EQ(UpperChar(x), UpperChar(Char(c))) << c;
    pairs += UpperChar(Char(c)) != Char(c);
  }
  EXPECT_GT(pairs, 600u);
  EXPECT_EQ(UpperPreimages(u'M'), (std::vector<Char>{u'M', u'm'}));
  EXPECT_EQ(UpperPreimages(u'\u039C'), (std::vector<Char>{u'\u00B5', u'\u039C', u'\u03BC'}));
  EXPECT_TRUE(UpperPreimages(u'a').empty());
}

TEST(Trigrams, OfLiterals) {
  using TGroups = std::vector<std::vector<TQelTrigram>>;
  EXPECT_TRUE(WordTrigrams(u"ab", true).empty());
  EXPECT_EQ(WordTrigrams(u"aBc", true), TGroups{{MakeTrigram('a', 'B', 'c')}});
  // Repeated windows once, sorted.
  EXPECT_EQ(WordTrigrams(u"aaaa", true), TGroups{{MakeTrigram('a', 'a', 'a')}});
  EXPECT_EQ(WordTrigrams(u"Ab1", false), (TGroups{{MakeTrigram('A', 'B', '1'), MakeTrigram('A', 'b', '1'),
                                                  MakeTrigram('a', 'B', '1'), MakeTrigram('a', 'b', '1')}}));
  EXPECT_EQ(WordTrigrams(u"\u00e9t\u00e9", false).front().size(), 8u);
  EXPECT_EQ(WordTrigrams(u"\u00b5\u00b5\u00b5", false).front().size(), 27u);
}

TEST(Postings, RoundTripAndDamage) {
  const TQelTrigram tri = MakeTrigram('A', 'B', 'C');
  const std::vector<TQelFileId> ids = {5, 6, 300, 70000, 4000000000u};
  std::string blob;
  AppendVarint(blob, ids[0]);
  for (std::size_t i = 1; i < ids.size(); ++i) AppendVarint(blob, ids[i] - ids[i - 1]);
  SealSegment(blob, tri);
  std::vector<TQelFileId> back;
  ASSERT_TRUE(DecodePostings(blob, tri, 5, back));
  EXPECT_EQ(back, ids);
  // A second segment must go on above the first, and begin where its key says.
  auto sealed = [&](std::string varints) {
    SealSegment(varints, tri);
    return varints;
  };
  std::string next;
  AppendVarint(next, 4000000001u);
  EXPECT_FALSE(DecodePostings(sealed(next), tri, 4000000002u, back));
  EXPECT_TRUE(DecodePostings(sealed(next), tri, 4000000001u, back));
  std::string below;
  AppendVarint(below, 7);
  EXPECT_FALSE(DecodePostings(sealed(below), tri, 7, back));
  EXPECT_EQ(back.size(), ids.size() + 1);  // a refused segment adds nothing

  // Sealed, but not varints; or varints under another trigram's seal; or
  // any one bit flipped.
  for (const std::string& bad : {std::string("\x85"), std::string("\x05\x00", 2),
                                 std::string("\xFF\xFF\xFF\xFF\xFF\x01"), std::string("\xFF\xFF\xFF\xFF\x0F\x01")}) {
    std::vector<TQelFileId> out;
    EXPECT_FALSE(DecodePostings(sealed(bad), tri, TQelFileId(bad[0] & 0x7F), out)) << bad.size();
    EXPECT_TRUE(out.empty());
  }
  std::vector<TQelFileId> out;
  EXPECT_FALSE(DecodePostings(blob, MakeTrigram('A', 'B', 'D'), 5, out));
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    std::string flipped = blob;
    flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
    out.clear();
    EXPECT_FALSE(DecodePostings(flipped, tri, 5, out)) << bit;
  }
  EXPECT_EQ(IntersectIds({1, 3, 5, 7}, {3, 4, 7}), (std::vector<TQelFileId>{3, 7}));
  EXPECT_EQ(UniteIds({1, 5}, {2, 5, 9}), (std::vector<TQelFileId>{1, 2, 5, 9}));
}
