// Code segments: list and stack operations, growth, parameters, and the
// stored form.
#include <gtest/gtest.h>

#include <cstring>

#include "CodeMatchers.h"
#include "refine/QelCompile.h"
#include "refine/QelSegment.h"

namespace qel {
namespace {

using test::CodesOf;
using test::CodeText;

// Makes the inherited Grow callable so one growth step can be checked from a chosen capacity.
class GrowableSegment : public TSegment {
 public:
  using TSegment::Grow;
};

TEST(Segment, GrowthRule) {
  TSegment seg;
  std::vector<int> capacities;
  for (int i = 0; i < 296; ++i) {
    seg.AddCode(TVariant::Int32(i));
    if (capacities.empty() || capacities.back() != seg.Capacity()) capacities.push_back(seg.Capacity());
  }
  // Up to a capacity of 16 the segment grows by 8, then by a quarter of its size but at least 32:
  // 24 → 56 and 152 → 190, then 190 → 237 with the quarter rounded down.
  EXPECT_EQ(capacities, (std::vector<int>{8, 16, 24, 56, 88, 120, 152, 190, 237, 296}));
  EXPECT_EQ(seg.GetCode(295), TVariant::Int32(295));

  // 128 and 129 both gain 32, since their quarters do not exceed 32.
  for (auto [from, to] : {std::pair{16, 24}, {24, 56}, {128, 160}, {129, 161}}) {
    GrowableSegment g;
    g.SetCapacity(from);
    g.Grow();
    EXPECT_EQ(g.Capacity(), to) << from;
  }
}

TEST(Segment, StackAndListOperations) {
  TSegment seg;
  // Popping an empty segment gives an empty variant rather than failing.
  EXPECT_EQ(seg.Pop(), TVariant());
  EXPECT_EQ(seg.Count(), 0);
  seg.AddCodes({});
  EXPECT_EQ(seg.Count(), 0);

  seg.AddCodes({TVariant::Int32(1), TVariant::Ansi("two"), TVariant::Double(3.5)});
  // Without an index GetCode reads the last code; indexes outside 0 to Count - 1 give an empty
  // variant.
  EXPECT_EQ(seg.GetCode(), TVariant::Double(3.5));
  EXPECT_EQ(seg.GetCode(3), TVariant());
  EXPECT_EQ(seg.GetCode(-1), TVariant());
  // SetCode with an index beyond the end is ignored, so the count stays 3; without an index it
  // replaces the last code.
  seg.SetCode(7, TVariant::Int32(9));
  seg.SetCode(TVariant::Wide(u"three"));
  EXPECT_EQ(seg.GetCode(2), TVariant::Wide(u"three"));

  seg.Delete(0);
  EXPECT_EQ(CodeText(CodesOf(seg)), "ansi:'two' wide:'three'");
  // Deleting beyond the end changes nothing.
  seg.Delete(5);
  seg.Delete(seg.Count() - 1);
  EXPECT_EQ(CodeText(CodesOf(seg)), "ansi:'two'");
  EXPECT_EQ(seg.Pop(), TVariant::Ansi("two"));
  EXPECT_EQ(seg.Count(), 0);

  seg.AddCodes({TVariant::Int32(1), TVariant::Int32(2)});
  // Appending the segment to itself copies its two codes once, doubling it to four.
  seg.AddSegment(seg);
  EXPECT_EQ(CodeText(CodesOf(seg)), "i32:1 i32:2 i32:1 i32:2");
}

TEST(Segment, CountAndCapacitySetters) {
  TSegment seg;
  seg.AddCodes({TVariant::Int32(1), TVariant::Int32(2), TVariant::Int32(3)});
  const int cap = seg.Capacity();
  // A capacity below the count or above MaxCapacity is ignored; one equal to the count keeps every
  // code.
  seg.SetCapacity(2);
  EXPECT_EQ(seg.Capacity(), cap);
  seg.SetCapacity(TSegment::MaxCapacity + 1);
  EXPECT_EQ(seg.Capacity(), cap);
  seg.SetCapacity(3);
  EXPECT_EQ(seg.Capacity(), 3);
  EXPECT_EQ(CodeText(CodesOf(seg)), "i32:1 i32:2 i32:3");

  seg.SetCount(-1);
  EXPECT_EQ(seg.Count(), 3);
  // Growing the count beyond the capacity raises the capacity to exactly the new count and fills
  // the new slots with empty variants.
  seg.SetCount(12);
  EXPECT_EQ(seg.Count(), 12);
  EXPECT_EQ(seg.Capacity(), 12);
  EXPECT_EQ(seg.GetCode(11), TVariant());
  seg.SetCount(1);
  seg.SetCount(2);
  // Shrinking releases the dropped codes, so growing again gives empty slots.
  EXPECT_EQ(seg.GetCode(1), TVariant());  // released, not revived
  seg.Clear();
  EXPECT_EQ(seg.Count(), 0);
  EXPECT_EQ(seg.Capacity(), 0);
}

TEST(Segment, OwnsItsDataObject) {
  struct Probe : TObject {
    explicit Probe(bool& f) : freed(f) {}
    ~Probe() override { freed = true; }
    bool& freed;
  };
  bool freed = false;
  {
    TSegment seg;
    // The segment owns Data and destroys it with itself, which sets the probe's flag.
    seg.Data = std::make_unique<Probe>(freed);
    EXPECT_EQ(seg.lRes, 0);
  }
  EXPECT_TRUE(freed);
}

TEST(Segment, Parameters) {
  TSegment seg;
  seg.AddCodes({TVariant::Int32(7), TVariant::Int32(8)});
  // Without a marker ParamsCount is -1 and GetParam answers the given default.
  EXPECT_EQ(seg.ParamsCount(), -1);
  EXPECT_EQ(seg.GetParam(1, TVariant::Ansi("def")), TVariant::Ansi("def"));

  seg.AddCode(TSegment::ParamMarker());
  EXPECT_EQ(seg.ParamsCount(), 0);
  seg.AddCodes({TVariant::Ansi("p1"), TVariant::Int32(2)});
  seg.AddCode(TSegment::ParamMarker());
  seg.AddCodes({TVariant::Ansi("q1"), TVariant::Ansi("q2"), TVariant::Ansi("q3")});
  // Only the codes after the last marker count as parameters; the earlier "p1" and 2 are ignored.
  EXPECT_EQ(seg.ParamsCount(), 3);  // after the last marker
  // GetParam counts from 1; index 0 or one past the count answers the default.
  EXPECT_EQ(seg.GetParam(1, TVariant()), TVariant::Ansi("q1"));
  EXPECT_EQ(seg.GetParam(3, TVariant()), TVariant::Ansi("q3"));
  EXPECT_EQ(seg.GetParam(0, TVariant::Int32(-1)), TVariant::Int32(-1));
  EXPECT_EQ(seg.GetParam(4, TVariant::Int32(-1)), TVariant::Int32(-1));

  // Only the 32-bit signed kind is a marker.
  TSegment other;
  // None of these wider or unsigned kinds counts as a marker, so ParamsCount stays -1.
  other.AddCodes({TVariant::Int64(2147483648LL), TVariant::UInt32(0x80000000u), TVariant::Int64(INT32_MIN)});
  EXPECT_EQ(other.ParamsCount(), -1);
}

std::string Bytes(TMemoryStream& m) { return std::string(m.Memory(), std::size_t(m.Size())); }

// Saves a segment holding the codes and returns the written bytes; ok, when given, receives Save's
// result.
std::string SavedBytes(std::initializer_list<TVariant> codes, bool* ok = nullptr) {
  TSegment seg;
  seg.AddCodes(codes);
  TMemoryStream m;
  TValueWriter w(m);
  const bool saved = seg.Save(w);
  if (ok) *ok = saved;
  return Bytes(m);
}

TEST(Segment, SaveChoosesTheSmallestForm) {
  using S = std::string;
  struct {
    TVariant code;
    S bytes;
  } rows[] = {
      {TVariant::UInt8(5), S("\x02\x05", 2)},
      {TVariant::Int32(-128), S("\x02\x80", 2)},
      {TVariant::Int16(-200), S("\x03\x38\xFF", 3)},
      {TVariant::UInt32(70000), S("\x04\x70\x11\x01\x00", 5)},
      {TVariant::Int64(INT32_MIN), S("\x04\x00\x00\x00\x80", 5)},
      {TVariant::Int64(1LL << 40), S("\x13\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
      {TVariant::Double(1.0), S("\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F", 11)},
      {TVariant::Single(-2.0f), S("\x05\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0", 11)},
      {TVariant::Ansi("ab"), S("\x06\x02"
                               "ab",
                               4)},
      {TVariant::Wide(u"\u00E9"), S("\x12\x01\x00\x00\x00\xE9\x00", 7)},
      {TVariant::Wide(u"a\u00E9"), S("\x14\x03\x00\x00\x00"
                                     "a\xC3\xA9",
                                     8)},
      {TVariant::Ansi("a\xC3\xA9"), S("\x14\x03\x00\x00\x00"
                                      "a\xC3\xA9",
                                      8)},
      {TVariant::Wide(u""), S("\x12\x00\x00\x00\x00", 5)},
      {TVariant::Wide(String(u"abc") + Char(0xD800)), S("\x12\x04\x00\x00\x00"
                                                        "a\0b\0c\0\x00\xD8",
                                                        13)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(VarToDebugText(row.code));
    bool ok = false;
    // Each single code is written between the same leading byte and a trailing zero byte;
    // Int32(-128) takes the same two-byte form as UInt8(5), and ansi text holding UTF-8 is written
    // like the equal wide text.
    EXPECT_EQ(SavedBytes({row.code}, &ok), "\x01" + row.bytes + S(1, '\0'));
    EXPECT_TRUE(ok);
  }
  const S long300 = SavedBytes({TVariant::Ansi(S(300, 'x'))});
  // A 300-byte string takes a five-byte header, so the whole is 1 + 5 + 300 + 1 = 307 bytes.
  EXPECT_EQ(long300.substr(0, 6), S("\x01\x0C\x2C\x01\x00\x00", 6));
  EXPECT_EQ(long300.size(), 1 + 5 + 300 + 1u);
}

TEST(Segment, SaveRefusesCodesItCannotHold) {
  // An empty variant, an array and the largest 64-bit unsigned value cannot be stored: Save
  // answers false and stops at that code, writing no trailing byte.
  for (const TVariant& bad : {TVariant(), TVariant::Array({1, 2}), TVariant::UInt64(~0ULL)}) {
    SCOPED_TRACE(VarToDebugText(bad));
    bool ok = true;
    // What was written before the refused code stays in the writer.
    EXPECT_EQ(SavedBytes({TVariant::Int32(1), bad, TVariant::Int32(2)}, &ok), std::string("\x01\x02\x01", 3));
    EXPECT_FALSE(ok);
  }
}

TEST(Segment, CompiledCodeSurvivesSaveAndLoad) {
  TSegment code;
  ASSERT_TRUE(CompileExpression(u"caf\u00E9 AND NOT 'b c' OR x NEAR \u65E5", code));
  TMemoryStream m;
  TValueWriter w(m);
  ASSERT_TRUE(code.Save(w));
  m.SetPosition(0);
  TValueReader r(m);
  TSegment back;
  back.AddCode(TVariant::Int32(99));  // Load clears first
  ASSERT_TRUE(back.Load(r));
  // Compiled text comes back as wide strings, with non-ASCII characters intact.
  EXPECT_EQ(CodeText(CodesOf(back)),
            "i32:0 wide:'café' i32:0 wide:'b c' i32:4 i32:1 i32:0 wide:'x' i32:0 wide:'日' i32:3 i32:2");
}

TEST(Segment, LoadReadsEveryFormBackAsItsWidestKind) {
  TSegment seg;
  // Load widens each form: Int8 and UInt16 come back as Int32, Single and Date as Double, and ansi
  // text as wide text.
  seg.AddCodes({TVariant::Int8(-3), TVariant::UInt16(40000), TVariant::Single(0.5f), TVariant::Date(45000.25),
                TVariant::Ansi(std::string(300, 'y')), TVariant::Wide(String(u"z") + Char(0xDC00))});
  TMemoryStream m;
  TValueWriter w(m);
  ASSERT_TRUE(seg.Save(w));
  m.SetPosition(0);
  TValueReader r(m);
  TSegment back;
  ASSERT_TRUE(back.Load(r));
  ASSERT_EQ(back.Count(), 6);
  EXPECT_EQ(back.GetCode(0), TVariant::Int32(-3));
  EXPECT_EQ(back.GetCode(1), TVariant::Int32(40000));
  EXPECT_EQ(back.GetCode(2), TVariant::Double(0.5));
  EXPECT_EQ(back.GetCode(3), TVariant::Double(45000.25));
  EXPECT_EQ(back.GetCode(4), TVariant::Wide(String(300, u'y')));
  EXPECT_EQ(back.GetCode(5), TVariant::Wide(String(u"z") + Char(0xDC00)));
}

TEST(Segment, LoadRefusesOtherTagsAndDamagedStreams) {
  using S = std::string;
  struct {
    const char* what;
    S bytes;
    const char* kept;  // codes left in the segment
  } rows[] = {
      {"64-bit integer", S("\x01\x02\x07\x13\x00\x00\x00\x00\x00\x01\x00\x00\x00", 13), "i32:7"},
      {"identifier tag", S("\x01\x07\x01x\x00", 5), ""},
      {"no list", S("\x02\x07\x00", 3), ""},
      {"no list end", S("\x01\x02\x07", 3), "i32:7"},
      {"short payload", S("\x01\x04\x01\x00", 4), ""},
      {"count beyond the data",
       S("\x01\x14\xFF\xFF\xFF\x7F"
         "abc",
         9),
       ""},
      {"empty stream", S(), ""},
  };
  // Codes read before the failing one stay in the segment, as "i32:7" shows for the 64-bit form
  // that Save can write but Load refuses.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TMemoryStream m;
    m.WriteBuffer(row.bytes.data(), std::int64_t(row.bytes.size()));
    m.SetPosition(0);
    TValueReader r(m);
    TSegment seg;
    EXPECT_FALSE(seg.Load(r));
    EXPECT_EQ(CodeText(CodesOf(seg)), row.kept);
  }
}

}  // namespace
}  // namespace qel
