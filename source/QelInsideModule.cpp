/*
 * Finds and loads the shared module that reads inside containers. Candidates lists the files to
 * try from the program's path. The constructor loads the first of them that exists and checks its
 * entry point by asking it for an extractor with this build's ABI number. Get keeps one instance
 * for the process in a function-local static, so the loading happens only once, and NewExtractor
 * calls the entry point with the caller's options.
 */
#include "source/QelInsideModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace qel {

namespace {
std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // Empty when readlink fails or the path fills the buffer, since the result could then be cut
  // short; Candidates then lists only the configured paths.
  return n > 0 && std::size_t(n) < sizeof path ? std::string(path, std::size_t(n)) : std::string();
}
}  // namespace

std::vector<std::string> TQelInsideModule::Candidates(const std::string& Exe) {
  // The program's path has its links resolved; so must the build's.
  if (char* real = ::realpath(QEL_INSIDE_BUILD_DIR, nullptr)) {
    const std::string build = std::string(real) + "/";
    std::free(real);
    // A program inside the build tree gets the build's module and nothing else.
    if (Exe.compare(0, build.size(), build) == 0) return {QEL_INSIDE_BUILD_PATH};
  }
  std::vector<std::string> files;
  const std::size_t slash = Exe.rfind('/');
  if (slash != std::string::npos) files.push_back(Exe.substr(0, slash + 1) + QEL_INSIDE_FROM_BINDIR);
  files.push_back(QEL_INSIDE_INSTALL_PATH);
  // When the two configured paths are the same, that path is listed once.
  if (std::string(QEL_INSIDE_PACKAGE_PATH) != QEL_INSIDE_INSTALL_PATH) files.push_back(QEL_INSIDE_PACKAGE_PATH);
  return files;
}

TQelInsideModule::TQelInsideModule(const std::vector<std::string>& Candidates) {
  for (std::size_t i = 0; i < Candidates.size(); ++i) {
    FPath = Candidates[i];
    // A missing file is passed over; the last one is tried anyway, so the
    // loader says why nothing was found.
    if (i + 1 < Candidates.size() && ::access(FPath.c_str(), F_OK) != 0) continue;
    // Never closed: its code runs until the process ends.
    void* module = ::dlopen(FPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = ::dlerror();
      FError = error ? error : FPath + ": cannot be loaded";
      return;
    }
    FEntry = reinterpret_cast<TQelInsideEntry>(::dlsym(module, kQelInsideEntryName));
    if (!FEntry) {
      FError = FPath + ": not a module of this program (no entry point)";
      return;
    }
    const TQelSourceOptions options;
    // A module of another build returns null for this ABI; the trial extractor is destroyed at
    // once.
    if (!std::unique_ptr<TQelSourceExtractor>(FEntry(kQelInsideAbi, &options))) {
      FEntry = nullptr;
      FError = FPath + ": a module of another build";
    }
    return;
  }
  // Reached only when the candidate list is empty.
  FError = "no module to look for";
}

const TQelInsideModule& TQelInsideModule::Get() {
  static const TQelInsideModule module(Candidates(ProgramPath()));
  return module;
}

std::unique_ptr<TQelSourceExtractor> TQelInsideModule::NewExtractor(const TQelSourceOptions& Options) const {
  if (!FEntry) return nullptr;
  return std::unique_ptr<TQelSourceExtractor>(FEntry(kQelInsideAbi, &Options));
}

}  // namespace qel
