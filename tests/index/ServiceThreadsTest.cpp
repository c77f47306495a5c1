// The threaded parts of the index, for ThreadSanitizer (label threads):
// the pipeline's readers and writer with many small batches, and the
// service, whose indexing runs on its own threads, against the walk.
#include "ServiceFixture.h"

#include "index/QelIndexPipeline.h"

using namespace qel;
using namespace qel::test;

// Files handed over a few at a time to four readers with batches of a
// file or two: every file comes back once, with an id of its own, and the
// database holds exactly them.
TEST(IndexPipeline, EveryFileOnceWithManyReaders) {
  FixtureTree tree, store;
  std::mt19937 rng(3);
  for (int i = 0; i < 120; ++i) tree.file("f" + std::to_string(i), IndexRandomContent(rng) + " abc");
  WaitPastTimestamps();
  TQelIndexDb db(DbPath(store), true);
  std::mutex lock;
  std::vector<TQelIndexPipeline::TDone> done;
  {
    TQelIndexPipeline pipeline(db, false, 4, 64, true);
    pipeline.SetOnDone([&](const std::vector<TQelIndexPipeline::TDone>& d) {
      std::lock_guard<std::mutex> g(lock);
      done.insert(done.end(), d.begin(), d.end());
    });
    const int dir = ::open(tree.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 120; i += 7) {
      std::vector<TQelIndexPipeline::TFile> files;
      for (int k = i; k < std::min(i + 7, 120); ++k)
        files.push_back({"f" + std::to_string(k), tree.path("f" + std::to_string(k)), -1, std::uint64_t(k)});
      pipeline.Add(dir, std::move(files));
    }
    ::close(dir);
    pipeline.Finish();
    EXPECT_EQ(pipeline.Counts().FilesRead, 120);
  }
  ASSERT_EQ(done.size(), 120u);
  std::vector<bool> tags(120);
  std::set<TQelFileId> ids;
  for (const auto& d : done) {
    EXPECT_FALSE(tags[d.Tag]);
    tags[d.Tag] = true;
    EXPECT_TRUE(ids.insert(d.Id).second);
  }
  EXPECT_EQ(db.FileCount(), 120);
  EXPECT_EQ(db.Check(), "");
  std::vector<TQelFileId> abc;
  ASSERT_TRUE(db.Postings(MakeTrigram('a', 'b', 'c'), abc));
  EXPECT_EQ(abc.size(), 120u);
}

class ServiceThreads : public ServiceDifferential {};

TEST_F(ServiceThreads, ChangesAndSearches) { Run(25, 77); }
