// The read floor: what walking a tree and reading every file costs with
// nothing else done, on every core. A benchmark row that no content search
// can beat by much, and the bench for the ways of reading that
// docs/walk.md compares (buffer sizes, posix_fadvise, io_uring, an fstat per
// file, work stealing). Directories are shared between the threads through
// one stack (or, with --steal, each thread keeps its own and takes from the
// others' when it runs dry); each thread lists what it takes, pushes the
// subdirectories and reads the files with one reused buffer. Links are not
// followed.
//
//   read_floor [--threads N] [--buffer BYTES] [--fstat] [--fadvise]
//              [--uring DEPTH] [--steal] DIR...
//
// Prints the files and bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef QEL_FLOOR_URING
#include <liburing.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  unsigned threads = 0;
  std::size_t buffer = 256 << 10;
  bool fstat = false;
  bool fadvise = false;
  unsigned uring = 0;  // files opened and read ahead per batch; 0: plain system calls
  bool steal = false;
};

// A directory descriptor shared by the subdirectories still to open from it.
struct Dir {
  int fd = -1;
  ~Dir() {
    if (fd >= 0) close(fd);
  }
};

struct Job {
  std::shared_ptr<Dir> parent;  // null for a start directory
  std::string name;
};

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

class Floor {
 public:
  explicit Floor(const Options& o) : O(o) {}

  void Run(const std::vector<std::string>& dirs) {
    deques_ = std::vector<Deque>(O.threads);
    for (const std::string& d : dirs) {
      if (O.steal)
        deques_[0].jobs.push_back({nullptr, d});
      else
        jobs_.push_back({nullptr, d});
    }
    pending_ = jobs_.size();
    pendingSteal_ = long(dirs.size());
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < O.threads; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
  }

  std::atomic<long> files{0}, bytes{0};

 private:
  void Work() {
    std::vector<char> buf(O.buffer);
    std::vector<std::string> names;
#ifdef QEL_FLOOR_URING
    std::unique_ptr<io_uring> ring;
    if (O.uring) {
      ring = std::make_unique<io_uring>();
      if (io_uring_queue_init(O.uring * 2, ring.get(), 0) != 0) {
        std::perror("io_uring_queue_init");
        std::exit(2);
      }
    }
#endif
    long myFiles = 0, myBytes = 0;
    const unsigned self = next_++;
    for (;;) {
      Job job;
      if (!Take(self, job)) break;
      auto dir = std::make_shared<Dir>();
      dir->fd = openat(job.parent ? job.parent->fd : AT_FDCWD, job.name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      job.parent.reset();
      std::vector<Job> subdirs;
      names.clear();
      if (dir->fd >= 0) {
        alignas(linux_dirent64) char dbuf[32768];
        for (;;) {
          const long n = syscall(SYS_getdents64, dir->fd, dbuf, sizeof dbuf);
          if (n <= 0) break;
          for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const linux_dirent64*>(dbuf + off);
            off += d->d_reclen;
            if (d->d_type == DT_DIR) {
              if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
                subdirs.push_back({dir, d->d_name});
            } else if (d->d_type == DT_REG) {
              names.emplace_back(d->d_name);
            }
          }
        }
      }
      Give(self, subdirs);
      if (dir->fd >= 0) {
#ifdef QEL_FLOOR_URING
        if (ring)
          ReadRing(*ring, dir->fd, names, myFiles, myBytes);
        else
#endif
          for (const std::string& n : names) ReadOne(dir->fd, n.c_str(), buf, myFiles, myBytes);
      }
      dir.reset();
      Finish();
    }
    files += myFiles;
    bytes += myBytes;
  }

  // The shared stack, or with --steal a deque per thread: its own end
  // first, then the oldest directory of another.
  bool Take(unsigned self, Job& job) {
    if (!O.steal) {
      std::unique_lock<std::mutex> lk(lock_);
      work_.wait(lk, [this] { return !jobs_.empty() || pending_ == 0; });
      if (jobs_.empty()) return false;
      job = std::move(jobs_.back());
      jobs_.pop_back();
      return true;
    }
    for (;;) {
      for (unsigned k = 0; k < O.threads; ++k) {
        Deque& d = deques_[(self + k) % O.threads];
        std::lock_guard<std::mutex> g(d.lock);
        if (d.jobs.empty()) continue;
        if (k == 0) {
          job = std::move(d.jobs.back());
          d.jobs.pop_back();
        } else {
          job = std::move(d.jobs.front());
          d.jobs.pop_front();
        }
        return true;
      }
      if (pendingSteal_.load() == 0) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void Give(unsigned self, std::vector<Job>& subdirs) {
    if (!O.steal) {
      {
        std::lock_guard<std::mutex> g(lock_);
        pending_ += subdirs.size();
        for (Job& s : subdirs) jobs_.push_back(std::move(s));
      }
      if (!subdirs.empty()) work_.notify_all();
      return;
    }
    pendingSteal_ += long(subdirs.size());
    Deque& d = deques_[self];
    std::lock_guard<std::mutex> g(d.lock);
    for (Job& s : subdirs) d.jobs.push_back(std::move(s));
  }
  void Finish() {
    if (O.steal) {
      --pendingSteal_;
      return;
    }
    bool last;
    {
      std::lock_guard<std::mutex> g(lock_);
      last = --pending_ == 0;
    }
    if (last) work_.notify_all();
  }

  void ReadOne(int dirFd, const char* name, std::vector<char>& buf, long& nFiles, long& nBytes) {
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    if (O.fstat) {
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
      }
    }
    if (O.fadvise) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ++nFiles;
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd, buf.data(), buf.size(), at);
      if (n <= 0) break;
      at += n;
      nBytes += n;
      if (std::size_t(n) < buf.size()) break;  // a short read of a regular file is its end
    }
    close(fd);
  }

#ifdef QEL_FLOOR_URING
  // Opens and reads a batch of files with one submission each: the openat
  // of every file, then the first read of every file opened; whatever a
  // first read did not finish is read with plain system calls.
  void ReadRing(io_uring& ring, int dirFd, const std::vector<std::string>& names, long& nFiles, long& nBytes) {
    const unsigned depth = O.uring;
    std::vector<int> fds(depth);
    // One buffer per file of a batch, made once per thread.
    thread_local std::vector<std::vector<char>> bufs;
    if (bufs.size() < depth) bufs.assign(depth, std::vector<char>(O.buffer));
    for (std::size_t from = 0; from < names.size(); from += depth) {
      const unsigned n = unsigned(std::min<std::size_t>(depth, names.size() - from));
      for (unsigned i = 0; i < n; ++i) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_openat(sqe, dirFd, names[from + i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        io_uring_sqe_set_data64(sqe, i);
      }
      Reap(ring, n, [&](unsigned i, int res) { fds[i] = res; });
      unsigned reads = 0;
      for (unsigned i = 0; i < n; ++i) {
        if (fds[i] < 0) continue;
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_read(sqe, fds[i], bufs[i].data(), unsigned(O.buffer), 0);
        io_uring_sqe_set_data64(sqe, i);
        ++reads;
      }
      Reap(ring, reads, [&](unsigned i, int res) {
        ++nFiles;
        if (res > 0) nBytes += res;
        if (res > 0 && std::size_t(res) == O.buffer) {
          for (off_t at = res;;) {
            const ssize_t m = pread(fds[i], bufs[i].data(), bufs[i].size(), at);
            if (m <= 0) break;
            at += m;
            nBytes += m;
            if (std::size_t(m) < bufs[i].size()) break;
          }
        }
      });
      for (unsigned i = 0; i < n; ++i)
        if (fds[i] >= 0) close(fds[i]);
    }
  }

  template <class F>
  void Reap(io_uring& ring, unsigned n, F&& f) {
    if (n == 0) return;
    io_uring_submit_and_wait(&ring, n);
    for (unsigned done = 0; done < n;) {
      io_uring_cqe* cqe;
      if (io_uring_wait_cqe(&ring, &cqe) != 0) std::exit(2);
      f(unsigned(io_uring_cqe_get_data64(cqe)), cqe->res);
      io_uring_cqe_seen(&ring, cqe);
      ++done;
    }
  }
#endif

  const Options& O;
  std::mutex lock_;
  std::condition_variable work_;
  std::vector<Job> jobs_;
  std::size_t pending_ = 0;  // jobs given out or queued and not yet finished
  struct Deque {
    std::mutex lock;
    std::deque<Job> jobs;
  };
  std::vector<Deque> deques_;
  std::atomic<long> pendingSteal_{0};
  std::atomic<unsigned> next_{0};
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      o.threads = unsigned(std::atoi(argv[++i]));
    } else if (a == "--buffer" && i + 1 < argc) {
      o.buffer = std::size_t(std::atol(argv[++i]));
    } else if (a == "--fstat") {
      o.fstat = true;
    } else if (a == "--steal") {
      o.steal = true;
    } else if (a == "--fadvise") {
      o.fadvise = true;
    } else if (a == "--uring" && i + 1 < argc) {
#ifdef QEL_FLOOR_URING
      o.uring = unsigned(std::atoi(argv[++i]));
#else
      std::fprintf(stderr, "read_floor: built without io_uring\n");
      return 2;
#endif
    } else {
      dirs.push_back(a);
    }
  }
  if (o.threads == 0) o.threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  if (o.buffer < 4096) o.buffer = 4096;
  if (dirs.empty()) dirs.push_back(".");
  Floor floor(o);
  floor.Run(dirs);
  std::printf("files %ld bytes %ld\n", floor.files.load(), floor.bytes.load());
  return 0;
}
