// Generates the benchmark corpus: a tree of text files of at least 1 GiB,
// the same bytes on every machine (one seeded splitmix64 stream, integer
// arithmetic only, files written in a fixed order).
//
// Content: lines of pseudo-words drawn with a skewed (Zipf-like) frequency
// from a vocabulary built out of syllables; about 2% of words are accented
// (UTF-8), and one file in 200 is in Latin-1 (bytes that are not UTF-8).
// Two query words are planted with known rates and mixed case; they contain
// letters no syllable uses, so they never occur by chance:
//   quixotic  in one file in 5,   zephyr  in one file in 8.
// Most files are 1 KiB to 512 KiB; four 64 MiB logs hold their planted words
// near the end, so no search can stop early in them.
//
// Usage: gen_corpus DIR [SEED]. Prints the file count, the byte count and
// an FNV-1a hash of every path and content, to compare machines.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

constexpr std::uint64_t kTarget = 1100ull * 1000 * 1000;  // bytes, above 1 GiB
constexpr std::uint64_t kBigLog = 64ull << 20;
constexpr int kBigLogs = 4;

const char* const kConsonants[] = {"b", "d", "f", "g",  "k",  "l",  "m",  "n",  "p",  "r",
                                   "s", "t", "v", "br", "st", "tr", "pl", "gr", "nd", "rt"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "io"};
const char* const kAccented[] = {"caf\xC3\xA9",
                                 "na\xC3\xAFve",
                                 "Gr\xC3\xB6\xC3\x9F"
                                 "e",
                                 "\xC3\xA9t\xC3\xA9",
                                 "se\xC3\xB1or",
                                 "\xC3\xBC"
                                 "ber",
                                 "fa\xC3\xA7"
                                 "ade",
                                 "\xC3\xA5r"};
const char* const kLatin1[] = {"caf\xE9", "na\xEFve",
                               "Gr\xF6\xDF"
                               "e",
                               "\xE9t\xE9", "se\xF1or"};
const char* const kA[] = {"quixotic", "Quixotic", "QUIXOTIC"};
const char* const kB[] = {"zephyr", "Zephyr", "ZEPHYR"};
const char* const kExtensions[] = {".txt", ".txt", ".txt", ".log", ".md", ".c", ".h", ".csv"};

class Generator {
 public:
  Generator(std::string root, std::uint64_t seed) : FRoot(std::move(root)), R{seed} {
    for (int i = 0; i < 20000; ++i) {
      std::string w;
      const int syllables = 1 + int(R.Below(4));
      for (int k = 0; k < syllables; ++k) {
        w += kConsonants[R.Below(std::size(kConsonants))];
        w += kVowels[R.Below(std::size(kVowels))];
      }
      if (R.Below(3) == 0) w += kConsonants[R.Below(13)];
      FWords.push_back(w);
    }
  }

  void Run() {
    ::mkdir(FRoot.c_str(), 0755);
    for (int i = 0; i < kBigLogs; ++i) {
      ::mkdir((FRoot + "/logs").c_str(), 0755);
      WriteFile("logs/big" + std::to_string(i) + ".log", kBigLog, true);
    }
    for (int n = 0; FTotal < kTarget; ++n) {
      const int d = n % 16, e = (n / 16) % 16;
      char dir[32];
      std::snprintf(dir, sizeof dir, "d%02d/e%02d", d, e);
      if (n < 256) {
        ::mkdir((FRoot + "/" + std::string(dir, 3)).c_str(), 0755);
        ::mkdir((FRoot + "/" + dir).c_str(), 0755);
      }
      // 1 KiB .. 512 KiB, smaller sizes more often.
      const unsigned shift = 10 + unsigned(R.Below(10) * R.Below(10) / 9);
      const std::uint64_t size = (1ull << shift) + R.Below(1ull << shift);
      char name[64];
      std::snprintf(name, sizeof name, "%s/f%06d%s", dir, n, kExtensions[R.Below(std::size(kExtensions))]);
      WriteFile(name, size, false);
    }
    std::printf("files %llu bytes %llu hash %016llx\n", (unsigned long long)FFiles, (unsigned long long)FTotal,
                (unsigned long long)FHash);
  }

 private:
  void Hash(const std::string& s) {
    for (unsigned char c : s) FHash = (FHash ^ c) * 0x100000001B3ull;
  }

  const std::string& Word() {
    const std::uint64_t n = FWords.size();
    return FWords[R.Below(n) * R.Below(n) / n];
  }

  void WriteFile(const std::string& rel, std::uint64_t size, bool plantAtEnd) {
    const bool latin1 = R.Below(200) == 0;
    // Planted words: how many of each, and at which line from the end they go.
    const int a = R.Below(5) == 0 ? 1 + int(R.Below(3)) : 0;
    const int b = R.Below(8) == 0 ? 1 + int(R.Below(3)) : 0;
    std::string text;
    text.reserve(std::size_t(size) + 256);
    std::vector<std::uint64_t> plants;  // byte offsets after which a planted word goes
    for (int i = 0; i < a + b; ++i) plants.push_back(plantAtEnd ? size - 1 - R.Below(4096) : R.Below(size));
    std::string line;
    while (text.size() < size) {
      line.clear();
      const std::size_t width = 40 + std::size_t(R.Below(60));
      while (line.size() < width) {
        if (!line.empty()) line.push_back(' ');
        const std::uint64_t k = R.Below(100);
        if (k < 2) {
          line += latin1 ? kLatin1[R.Below(std::size(kLatin1))] : kAccented[R.Below(std::size(kAccented))];
        } else {
          line += Word();
        }
      }
      for (std::size_t i = 0; i < plants.size(); ++i) {
        if (plants[i] >= text.size() && plants[i] < text.size() + line.size() + 1) {
          line += ' ';
          line += int(i) < a ? kA[R.Below(3)] : kB[R.Below(3)];
        }
      }
      line.push_back('\n');
      text += line;
    }
    const std::string path = FRoot + "/" + rel;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    Hash(rel);
    Hash(text);
    FTotal += text.size();
    ++FFiles;
  }

  std::string FRoot;
  Rng R;
  std::vector<std::string> FWords;
  std::uint64_t FTotal = 0, FFiles = 0;
  std::uint64_t FHash = 0xCBF29CE484222325ull;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_corpus DIR [SEED]\n");
    return 2;
  }
  Generator(argv[1], argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20240601).Run();
  return 0;
}
