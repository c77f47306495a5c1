/*
 * Fills a found-file record from one walk entry, copying only the fields whose result flag is set,
 * and tells the walk which status fields those flags need read. Two helpers turn the entry's
 * attribute bits into the record's set and its letters.
 */
#include "search/QelFileRecord.h"

#include "platform/QelDateUtils.h"
#include "platform/QelFileFind.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// Letters follow a fixed order, so a read-only hidden directory reads "rdh".
String AttributeLetters(std::uint32_t attr) {
  String s;
  if (attr & faReadOnly) s += u'r';
  if (attr & faArchive) s += u'a';
  if (attr & faSysFile) s += u's';
  if (attr & faVolumeID) s += u'v';
  if (attr & faDirectory) s += u'd';
  if (attr & faHidden) s += u'h';
  return s;
}

// Only four bits have a member here; the volume and directory bits show only in the letters.
TQelFsFileAttributes AttributeSet(std::uint32_t attr) {
  TQelFsFileAttributes a;
  if (attr & faReadOnly) a.Include(fmReadOnly);
  if (attr & faArchive) a.Include(fmArchive);
  if (attr & faSysFile) a.Include(fmSystem);
  if (attr & faHidden) a.Include(fmHidden);
  return a;
}

}  // namespace

// Any of the three date fields needs the times read.
unsigned RecordNeeds(TQelFsResults Results) {
  unsigned needs = 0;
  if (Results.Contains(srsSize)) needs |= fnSize;
  if (Results.Contains(srsCreateDate) || Results.Contains(srsLastAccessDate) || Results.Contains(srsLastModifiedDate))
    needs |= fnTimes;
  if (Results.Contains(srsAttr)) needs |= fnReadOnly;
  return needs;
}

void FillFileRecord(TQelFsFileRecord& Record, const TQelWalkEntry& Entry, TQelFsResults Results, const String* Name) {
  const TSearchRec& rec = Entry.Rec;
  // Each file time is turned into local time with the offset the walk took for this entry.
  const auto local = [&](const TFileTime& t) { return UnixToDateTime(t.Seconds, t.Nanoseconds, Entry.UtcOffset); };
  // Clearing first leaves every unasked field empty or 0, and Hits at -1.
  Record.Clear();
  if (Results.Contains(srsDir)) Record.Directory = Entry.Directory;
  if (Results.Contains(srsFilename)) Record.FileName = Name ? *Name : FileNameToString(Entry.RawName);
  if (Results.Contains(srsAttr)) {
    Record.Attributes = AttributeSet(rec.Attr);
    Record.AttributeString = AttributeLetters(rec.Attr);
  }
  // Copied whatever the flags, so a reader can tell that size and dates are unknown.
  Record.StatError = rec.StatError;
  if (!rec.StatError) {  // else size and dates are not known: they stay 0
    if (Results.Contains(srsSize)) Record.FileSize = rec.Size;
    if (Results.Contains(srsCreateDate)) Record.CreateDate = local(rec.CreationTime);
    if (Results.Contains(srsLastAccessDate)) Record.LastAccess = local(rec.LastAccessTime);
    if (Results.Contains(srsLastModifiedDate)) Record.LastModified = local(rec.LastWriteTime);
  }
}

}  // namespace qel
