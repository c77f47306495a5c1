// The front ends' side of the index service (QelIndexService.h): a walk
// source that asks the service for a search (TQelServiceSource), the status
// of the watched trees, a request to watch trees, a stop, and starting the
// service when it does not run. Nothing here waits long: a service that
// does not answer within a short bound counts as not running, and the
// search walks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "index/QelServiceProtocol.h"
#include "refine/QelContentMatcher.h"
#include "search/QelWalkSource.h"

namespace qel {

class TQelServiceSource : public TQelWalkSource {
 public:
  // SocketPath: QelServiceSocketPath(); Expression: the content expression
  // as the search compiles it with Options (empty: none). EveryEntry: the
  // sink wants every entry the masks take; false leaves out the files the
  // index rules out.
  TQelServiceSource(std::string SocketPath, String Expression, const TQelContentOptions& Options, bool EveryEntry);

  bool Start(const TQelWalkRequest& Request) override;
  bool Next(TQelServedItem& Item) override;
  // Why the last Start answered false (empty when it answered true).
  const std::string& Why() const { return FWhy; }
  bool Served() const { return FServed; }

 private:
  std::string FSocketPath;
  TQelServiceSearchRequest FRequest;
  std::string FItems;
  std::size_t FAt = 0;
  std::string FWhy;
  bool FServed = false;
};

// The service's trees; false (Error says why) when none answers.
bool QelServiceStatus(const std::string& SocketPath, std::vector<TQelRootStatus>& Roots, std::string& Error);
// Asks the service to index and watch Dirs (real paths).
bool QelServiceWatch(const std::string& SocketPath, const std::vector<std::string>& Dirs, std::string& Error);
bool QelServiceStop(const std::string& SocketPath, std::string& Error);
// Starts Program (qelgrep) with --serve as a process of its own, unless a
// service answers already, and waits until it answers (a few seconds at
// most).
bool QelStartService(const std::string& Program, const std::string& SocketPath, std::string& Error);

}  // namespace qel
