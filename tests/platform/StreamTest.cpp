/*
 * Checks the memory stream's reading, seeking and resizing, and that the file stream opens regular
 * files only, keeping errno in its open and read errors.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"

using namespace qel;

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  m.WriteBuffer("hello world", 11);
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Position(), 11);
  m.SetPosition(6);
  char buf[8] = {};
  // Read answers the count it really read: from position 6 of 11 only 5 bytes are left, fewer than
  // the 8 asked.
  EXPECT_EQ(m.Read(buf, 8), 5);
  EXPECT_STREQ(buf, "world");
  m.Seek(-5, soEnd);
  EXPECT_EQ(m.Position(), 6);
  m.SetSize(3);
  // Shrinking below the position pulls the position back to the new size.
  EXPECT_EQ(m.Position(), 3);
  m.SetPosition(0);
  // ReadBuffer must get all 4 bytes or throw; only 3 are left.
  EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
}

TEST(FileStream, ReadsRegularFilesOnly) {
  char dir[] = "/tmp/qelstreamXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // The lone byte 0xE9 is not valid UTF-8, so FileNameToString must carry it through for the open
  // to find the file.
  const std::string file = std::string(dir) + "/caf\xE9.txt";  // not UTF-8
  std::ofstream(file) << "content";
  TFileStream f(FileNameToString(file));
  EXPECT_EQ(f.Size(), 7);
  char buf[8] = {};
  f.ReadBuffer(buf, 7);
  EXPECT_STREQ(buf, "content");

  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(TFileStream(FileNameToString(fifo)), EFOpenError);  // and does not block
  EXPECT_THROW(TFileStream(FileNameToString(dir)), EFOpenError);
  try {
    TFileStream(FileNameToString(std::string(dir) + "/missing"));
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"No such file"), String::npos);
    EXPECT_EQ(e.ErrorCode(), ENOENT);  // the reason, also as a code
  }
  // A read that fails keeps its errno too.
  TFileStream onDir(::open(dir, O_RDONLY | O_DIRECTORY), FileNameToString(dir));
  try {
    // Reading from a directory descriptor fails with EISDIR.
    onDir.ReadBuffer(buf, 1);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.ErrorCode(), EISDIR);
  }
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir);
}
