// The module that reads inside containers (qel-inside.so: libarchive,
// poppler, expat), loaded the first time a search meets a container, so a
// program that never reads inside never maps those libraries.
//
// Where it is looked for, from the running program's path: a program of the
// build tree takes the build's module; any other takes the one beside it in
// the installed layout (bin/../<libdir>/qel/), then the one at the
// configured install prefix and at the package's (/usr), the first that
// exists. The first attempt decides for the whole process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "source/QelSourceExtractor.h"

namespace qel {

class TQelInsideModule {
 public:
  // The process's module, loaded by the first call (any thread).
  static const TQelInsideModule& Get();

  // A new extractor, or null when the module could not be loaded.
  std::unique_ptr<TQelSourceExtractor> NewExtractor(const TQelSourceOptions& Options) const;
  // Why it could not be loaded (the loader's own text), else empty.
  const std::string& Error() const { return FError; }
  // The file loaded, or the last one tried.
  const std::string& Path() const { return FPath; }

  // The files tried, in order, by a program at Exe.
  static std::vector<std::string> Candidates(const std::string& Exe);

  explicit TQelInsideModule(const std::vector<std::string>& Candidates);

 private:
  TQelInsideEntry FEntry = nullptr;
  std::string FError;
  std::string FPath;
};

}  // namespace qel
