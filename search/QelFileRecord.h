// The found-file record filled from a walk entry: the fields whose result
// flag is set, the rest empty or 0. Shared by every sink that hands records
// on (the file-search component's OnFound, qelgrep's printers).
#pragma once

#include "search/QelFsTypes.h"
#include "search/QelWalkSink.h"

namespace qel {

// The TFindNeed bits the walk must read for these result fields.
unsigned RecordNeeds(TQelFsResults Results);

// Clears Record and fills the fields of Results from Entry. Name, when
// given, is the entry's name already converted to text.
void FillFileRecord(TQelFsFileRecord& Record, const TQelWalkEntry& Entry, TQelFsResults Results,
                    const String* Name = nullptr);

}  // namespace qel
