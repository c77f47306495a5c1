// The output side without a search: each printer's format for a fixed
// record, JSON strings, dates, the status line's text and the output
// buffer's flushing and failure.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/QelDateText.h"
#include "cli/QelFoundPrinter.h"
#include "cli/QelJsonText.h"
#include "cli/QelOutputBuffer.h"
#include "cli/QelStatusLine.h"
#include "cli/QelTerminalText.h"
#include "platform/QelDateUtils.h"
#include "platform/QelUnicode.h"

using namespace qel;

namespace {

// What a printer wrote, through a real descriptor.
template <class Body>
std::string Capture(Body body) {
  FILE* f = std::tmpfile();
  {
    TOutputBuffer out(fileno(f));
    body(out);
  }
  std::string text;
  std::rewind(f);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

TQelFsFileRecord SampleRecord() {
  TQelFsFileRecord r;
  r.Directory = u"/data/d\u00e9j\u00e0/";
  r.FileName = u"a b.txt";
  r.AttributeString = u"ra";
  r.FileSize = 1234;
  r.CreateDate = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 7);
  r.LastAccess = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999);
  r.LastModified = EncodeDate(2024, 3, 1);
  return r;
}

std::string Print(TCliOptions o, std::vector<TQelFsFileRecord> records, TDetailSource details = nullptr) {
  return Capture([&](TOutputBuffer& out) {
    auto printer = MakeFoundPrinter(o, out, details);
    for (const auto& r : records) printer->Found(r);
    printer->Finish(std::int64_t(records.size()));
  });
}

TCliOptions Format(TOutputFormat f, bool null = false, bool details = false) {
  TCliOptions o;
  o.Format = f;
  o.NullTerminated = null;
  o.Details = details;
  return o;
}

}  // namespace

TEST(CliPrinters, EachFormat) {
  TQelFsFileRecord other = SampleRecord();
  other.Directory = u"/x/";
  other.FileName = u"b";
  const std::vector<TQelFsFileRecord> two{SampleRecord(), other};
  // The directory's text is reused while it repeats and redone when it changes.
  EXPECT_EQ(Print(Format(TOutputFormat::Paths), two), "/data/d\xC3\xA9j\xC3\xA0/a b.txt\n/x/b\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Paths, true), two),
            std::string("/data/d\xC3\xA9j\xC3\xA0/a b.txt\0/x/b\0", 26));
  EXPECT_EQ(Print(Format(TOutputFormat::Long), {SampleRecord()}),
            "a b.txt\t/data/d\xC3\xA9j\xC3\xA0/\t1234\t2024-02-29T13:05:09.007\t1999-12-31T23:59:59.999\t"
            "2024-03-01T00:00:00.000\tra\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Long, true), {SampleRecord()}).back(), '\0');
  EXPECT_EQ(Print(Format(TOutputFormat::Json), two),
            "{\"directory\":\"/data/d\xC3\xA9j\xC3\xA0/\",\"name\":\"a b.txt\",\"attributes\":\"ra\",\"size\":1234,"
            "\"created\":\"2024-02-29T13:05:09.007\",\"accessed\":\"1999-12-31T23:59:59.999\","
            "\"modified\":\"2024-03-01T00:00:00.000\"}\n"
            "{\"directory\":\"/x/\",\"name\":\"b\",\"attributes\":\"ra\",\"size\":1234,"
            "\"created\":\"2024-02-29T13:05:09.007\",\"accessed\":\"1999-12-31T23:59:59.999\","
            "\"modified\":\"2024-03-01T00:00:00.000\"}\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Count), two), "2\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Count), {}), "0\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Quiet), two), "");
}

TEST(CliPrinters, JsonDetailsComeFromTheSourceOnlyWithDetails) {
  int asked = 0;
  const TDetailSource source = [&](const TQelFsFileRecord& r) {
    ++asked;
    EXPECT_EQ(r.FileName, u"a b.txt");
    TQelRefineDetail d(2);
    d[0].SearchWord = u"CAT";
    d[0].Positions = {{u"", 10, 3}, {u"", 200, 3}};
    d[1].SearchWord = u"D?G";
    d[1].Positions = {{u"dog", 30, 3}};
    return TFoundDetail{d, {{1, 4}, {0, 0}, {3, 27}}};
  };
  const std::string text = Print(Format(TOutputFormat::Json, false, true), {SampleRecord()}, source);
  EXPECT_NE(text.find(",\"modified\":\"2024-03-01T00:00:00.000\",\"detail\":["
                      "{\"word\":\"CAT\",\"positions\":[{\"position\":10,\"actual\":\"\",\"line\":1,\"offset\":4},"
                      "{\"position\":200,\"actual\":\"\",\"line\":null,\"offset\":null}]},"
                      "{\"word\":\"D?G\",\"positions\":[{\"position\":30,\"actual\":\"dog\",\"line\":3,"
                      "\"offset\":27}]}]}\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(asked, 1);
  Print(Format(TOutputFormat::Json), {SampleRecord()}, source);
  EXPECT_EQ(asked, 1);
}

TEST(CliPrinters, FieldsEachFormatAsksFor) {
  TOutputBuffer out(-1);
  const TQelFsResults names{srsDir, srsFilename};
  EXPECT_EQ(MakeFoundPrinter(Format(TOutputFormat::Paths), out)->Needs(), names);
  EXPECT_EQ(MakeFoundPrinter(Format(TOutputFormat::Count), out)->Needs(), names);
  for (auto f : {TOutputFormat::Long, TOutputFormat::Json}) {
    const TQelFsResults needs = MakeFoundPrinter(Format(f), out)->Needs();
    for (auto field : {srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate})
      EXPECT_TRUE(needs.Contains(field));
  }
}

TEST(CliPrinters, NamesThatAreNotUtf8KeepTheirBytes) {
  TQelFsFileRecord r = SampleRecord();
  r.Directory = FileNameToString("/t\xFF/");
  r.FileName = FileNameToString("n\x80");
  EXPECT_EQ(Print(Format(TOutputFormat::Paths), {r}), "/t\xFF/n\x80\n");
  const std::string json = Print(Format(TOutputFormat::Json), {r});
  EXPECT_NE(json.find("\"directory\":\"/t\\udcff/\",\"name\":\"n\\udc80\""), std::string::npos) << json;
}

TEST(CliJson, Strings) {
  struct Case {
    String in;
    std::string out;
  } cases[] = {
      {u"", "\"\""},
      {u"plain", "\"plain\""},
      {u"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {u"\n\t\r\b\f\x01\x1f", "\"\\n\\t\\r\\b\\f\\u0001\\u001f\""},
      // Other controls and format characters are escaped too, so that JSON on
      // a terminal cannot drive it.
      {u"\x7f\u009b\u202e\ufeff\U000E0001", "\"\\u007f\\u009b\\u202e\\ufeff\\udb40\\udc01\""},
      {u"\u00e9\u20ac", "\"\xC3\xA9\xE2\x82\xAC\""},
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},           // a pair is one character
      {String(1, Char(0xD800)) + u"x", "\"\\ud800x\""},  // unpaired high
      {u"x" + String(1, Char(0xDC41)), "\"x\\udc41\""},  // unpaired low
      {String(2, Char(0xDBFF)), "\"\\udbff\\udbff\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(CliDates, TextForm) {
  std::string out;
  AppendDateTimeText(out, EncodeDate(2016, 12, 8) + EncodeTime(9, 5, 3, 40));
  EXPECT_EQ(out, "2016-12-08T09:05:03.040");
  out.clear();
  // Half a millisecond before midnight rounds into the next day, consistently.
  AppendDateTimeText(out, EncodeDate(2020, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay);
  EXPECT_EQ(out, "2021-01-01T00:00:00.000");
}

TEST(CliStatusLine, FitsTheWidthAndShowsNoControls) {
  EXPECT_EQ(TStatusLine::Compose("/usr/include/", 12, 80), "Found: 12  /usr/include/");
  // Cut at the start: the end of the path is what changes.
  EXPECT_EQ(TStatusLine::Compose("/usr/include/linux/", 3, 20),
            "Found: 3  \xE2\x80\xA6"
            "e/linux/");
  EXPECT_EQ(TStatusLine::Compose("/a\x1b[2J/\n/", 1, 80), "Found: 1  /a?[2J/?/");
  // Characters, not bytes, are counted.
  EXPECT_EQ(TStatusLine::Compose("/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/", 1, 16),
            "Found: 1  \xE2\x80\xA6\xC3\xA9\xC3\xA9\xC3\xA9/");
  EXPECT_EQ(TStatusLine::Compose("/x/", 1234567, 8), "Found: 1234567  ");
  // C1 controls (encoded or a raw byte) and format characters too.
  EXPECT_EQ(TStatusLine::Compose("/\xC2\x9B"
                                 "2J\x9B/\xE2\x80\xAE"
                                 "gpj.exe/",
                                 1, 80),
            "Found: 1  /?2J?/?gpj.exe/");
}

// What a terminal gets for a name: every control and format character and
// every stray byte becomes one "?"; other text is left alone.
TEST(CliTerminalText, ControlAndFormatCharactersAreReplaced) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"tab\there\nnl\x7F", "tab?here?nl?"},
      {"\x1b[31mred", "?[31mred"},
      {"c1 \xC2\x80 \xC2\x9B \xC2\x9F", "c1 ? ? ?"},
      {"raw \x9B byte", "raw ? byte"},
      {"bidi \xE2\x80\xAE \xE2\x80\xAA \xE2\x81\xA6 \xE2\x81\xA9", "bidi ? ? ? ?"},  // U+202E U+202A U+2066 U+2069
      {"zw \xE2\x80\x8B\xE2\x80\x8F \xEF\xBB\xBF", "zw ?? ?"},                       // U+200B U+200F U+FEFF
      {"lines \xE2\x80\xA8\xE2\x80\xA9", "lines ??"},                                // U+2028 U+2029
      {"soft\xC2\xADhyphen \xD8\x9C", "soft?hyphen ?"},                              // U+00AD U+061C
      {"tag \xF3\xA0\x80\x81", "tag ?"},                                             // U+E0001
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
      {"bad \xC3 \xE2\x80 \xC0\x80 \xED\xA0\x80 \xF8", "bad ? ?? ?? ??? ?"},  // cut, overlong, surrogate, no lead
  };
  for (const Case& c : cases) {
    std::string out = "[";
    AppendTerminalText(out, c.in);
    EXPECT_EQ(out, std::string("[") + c.out) << c.in;
  }
  EXPECT_TRUE(IsTerminalControl(0x9B));
  EXPECT_FALSE(IsTerminalControl(0xA0));
  EXPECT_TRUE(IsTerminalControl(0xE007F));
  EXPECT_FALSE(IsTerminalControl(0xE0080));
}

// The record of an entry that could not be examined has no size or dates to
// print; the terminal form of a printer escapes names.
TEST(CliPrinters, UnknownFieldsAndTerminals) {
  TQelFsFileRecord r = SampleRecord();
  r.StatError = EACCES;
  r.FileSize = 0;
  r.CreateDate = r.LastAccess = r.LastModified = 0;
  EXPECT_EQ(Print(Format(TOutputFormat::Long), {r}), "a b.txt\t/data/d\xC3\xA9j\xC3\xA0/\t?\t?\t?\t?\tra\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Json), {r}),
            "{\"directory\":\"/data/d\xC3\xA9j\xC3\xA0/\",\"name\":\"a b.txt\",\"attributes\":\"ra\",\"size\":null,"
            "\"created\":null,\"accessed\":null,\"modified\":null}\n");
  r = SampleRecord();
  r.FileName = u"x\x1b\u202Ey";
  const std::string terminal = Capture(
      [&](TOutputBuffer& out) { MakeFoundPrinter(Format(TOutputFormat::Paths), out, nullptr, true)->Found(r); });
  EXPECT_EQ(terminal, "/data/d\xC3\xA9j\xC3\xA0/x??y\n");
  EXPECT_EQ(Print(Format(TOutputFormat::Paths), {r}), "/data/d\xC3\xA9j\xC3\xA0/x\x1b\xE2\x80\xAEy\n");
}

TEST(CliStatusLine, DrawsOncePerIntervalAndWipesBeforeMessages) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  const auto drained = [&] {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) s.append(buf, std::size_t(n));
    return s;
  };
  // A long interval, so that a slow machine cannot make an update due early.
  TStatusLine status(p[1], true, std::chrono::seconds(1));
  status.Show(u"/a/", 1);
  EXPECT_EQ(drained(), "\r\x1b[KFound: 1  /a/");
  // A wipe (a record is printed) does not make the next update due at once.
  status.Wipe();
  status.Show(2);
  status.Show(u"/b/", 3);
  EXPECT_EQ(drained(), "\r\x1b[K");
  status.Wipe();  // nothing drawn, nothing to wipe
  status.Message("cannot read x");
  EXPECT_EQ(drained(), "qelgrep: cannot read x\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  status.Show(4);
  status.Message("m");
  EXPECT_EQ(drained(), "\r\x1b[KFound: 4  /b/\r\x1b[Kqelgrep: m\n");  // the latest directory

  TStatusLine off(p[1], false);
  off.Show(u"/a/", 1);
  off.Message("only this");
  EXPECT_EQ(drained(), "qelgrep: only this\n");
  close(p[0]);
  close(p[1]);
}

TEST(CliOutputBuffer, FlushesByBlockOrByRecord) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  char buf[64];
  {
    TOutputBuffer out(p[1], 8);
    out.Append("abc");
    out.EndRecord();
    EXPECT_EQ(read(p[0], buf, sizeof buf), -1);  // still buffered
    out.Append("defghi");
    out.EndRecord();  // past the block
    EXPECT_EQ(read(p[0], buf, sizeof buf), 9);
    out.SetFlushPerRecord(true);
    out.Append('j');
    out.EndRecord();
    EXPECT_EQ(read(p[0], buf, sizeof buf), 1);
    out.Append("tail");
  }
  EXPECT_EQ(read(p[0], buf, sizeof buf), 4);  // the destructor flushes
  close(p[0]);
  close(p[1]);
}

TEST(CliOutputBuffer, AFailedWriteIsKept) {
  signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  TOutputBuffer out(p[1]);
  out.Append("lost");
  EXPECT_FALSE(out.Flush());
  EXPECT_TRUE(out.Failed());
  EXPECT_EQ(out.Error(), EPIPE);
  out.Append("more");
  EXPECT_FALSE(out.Flush());
  close(p[1]);
}
