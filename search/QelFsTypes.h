// The value types of a file search: the attribute, result-field and
// date-check sets, the file record handed to OnFound, and the event types.
#pragma once

#include <functional>

#include "platform/QelSet.h"
#include "platform/QelTypes.h"

namespace qel {

enum TQelFsFileAttribute { fmReadOnly, fmArchive, fmAnyfile, fmSystem, fmHidden };
using TQelFsFileAttributes = TSet<TQelFsFileAttribute>;

enum TQelFsResult { srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate };
using TQelFsResults = TSet<TQelFsResult>;

enum TQelFsCheckDate {
  scdCreateAfter,
  scdCreateBefore,
  scdAccessedAfter,
  scdAccessedBefore,
  scdModifiedAfter,
  scdModifiedBefore
};
using TQelFsCheckDates = TSet<TQelFsCheckDate>;
// The number of date bounds, one per TQelFsCheckDate.
inline constexpr int kQelFsCheckDateCount = scdModifiedBefore + 1;

// One found file. Fields whose result flag is off read empty or 0.
struct TQelFsFileRecord {
  String Directory;  // ends with the separator
  String FileName;
  TQelFsFileAttributes Attributes;
  String AttributeString;  // letters r a s v d h, in that order
  std::int64_t FileSize = 0;
  TDateTime CreateDate = 0;
  TDateTime LastAccess = 0;
  TDateTime LastModified = 0;
  // Not among the original fields: the errno when the entry could not be
  // examined (its status could not be read). Then only the name, the
  // directory and the attribute letters of its type are known; size and
  // dates read 0 and are not to be shown as values.
  int StatError = 0;
  // Not among the original fields: the hits the content test counted while
  // it read the file, when the search was asked for them
  // (TQelSearchFileGrep::SetHitReport); -1 when not counted.
  std::int64_t Hits = -1;

  void Clear() {
    Directory.clear();
    FileName.clear();
    Attributes = {};
    AttributeString.clear();
    FileSize = 0;
    CreateDate = LastAccess = LastModified = 0;
    StatError = 0;
    Hits = -1;
  }
};
using PQelFsFileRecord = TQelFsFileRecord*;

class TObject;
using TQelFsOnFoundEvent = std::function<void(TObject* Sender, PQelFsFileRecord filedata)>;
using TQelFsOnFileChangeEvent = std::function<void(TObject* Sender, const String& filename)>;
// A directory that could not be opened, or an entry that could not be
// examined: its path (a directory's with the trailing separator) and the
// system's error code.
using TQelFsOnDirErrorEvent = std::function<void(TObject* Sender, const String& dir, int error)>;

}  // namespace qel
