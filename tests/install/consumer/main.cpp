// A program built against the installed library only: searches the directory
// it is given for files whose content satisfies an expression, and checks an
// expression against a text, as a user of the components would.
#include <cstdio>
#include <string>

#include "platform/QelUnicode.h"
#include "platform/QelVersion.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qel::TQelRefine refine;
  refine.SetTemplate(u"cat AND NOT dog");
  if (!refine.SearchTemplate(u"the cat sat") || refine.SearchTemplate(u"cat and dog")) return 3;

  qel::TQelSearchFileGrep grep;
  grep.SetThreadedSearch(false);
  grep.SetDirs(qel::FromUtf8(argv[1]));
  grep.SetSearchString(qel::FromUtf8(argv[2]));
  int found = 0;
  grep.OnFound = [&](qel::TObject*, qel::PQelFsFileRecord r) {
    std::printf("%s\n", qel::ToUtf8(r->FileName).c_str());
    ++found;
  };
  grep.Execute();
  std::printf("qel %s: %d found\n", qel::QelVersion(), found);
  return found > 0 ? 0 : 1;
}
