/*
 * Cuts long lines for display: HitRuns sorts and merges a line's hit pieces into runs, LineWindows
 * turns those runs into byte windows around each run, and CharStart pulls every cut back to the
 * first byte of a UTF-8 character.
 */
#include "text/QelLineWindows.h"

#include <algorithm>

namespace qel {

std::int64_t CharStart(TQelFileLines& File, std::int64_t Offset, std::int64_t Floor) {
  // At most three steps back, since a UTF-8 character has at most three continuation bytes.
  for (int back = 0; back < 3 && Offset > Floor; ++back) {
    const std::string_view b = File.Bytes(Offset, 1);
    if (b.empty() || (static_cast<unsigned char>(b[0]) & 0xC0) != 0x80) break;
    --Offset;
  }
  return Offset;
}

void HitRuns(const TQelShownLine& Line, std::vector<TQelByteSpan>& Runs) {
  Runs.clear();
  for (const TQelLinePiece& p : Line.Pieces) Runs.emplace_back(p.From, p.To);
  std::sort(Runs.begin(), Runs.end());
  std::size_t k = 0;
  for (std::size_t i = 1; i < Runs.size(); ++i) {
    // Touching runs merge too: [2,4) and [4,6) become [2,6).
    if (Runs[i].first <= Runs[k].second) {
      Runs[k].second = std::max(Runs[k].second, Runs[i].second);
    } else {
      Runs[++k] = Runs[i];
    }
  }
  Runs.resize(Runs.empty() ? 0 : k + 1);
}

void LineWindows(TQelFileLines& File, std::int64_t Start, std::int64_t End, const std::vector<TQelByteSpan>& Runs,
                 std::int64_t Limit, std::int64_t Width, std::vector<TQelByteSpan>& Windows, std::int64_t MaxJoined) {
  Windows.clear();
  if (End - Start <= Limit) {
    Windows.emplace_back(Start, End);
    return;
  }
  if (Runs.empty()) {
    Windows.emplace_back(Start, CharStart(File, Start + Limit, Start));
    return;
  }
  for (const auto& [s, e] : Runs) {
    std::int64_t ws = s, we = s + Width;
    if (e - s < Width) {
      // Centres a short run: run [10,14) with Width 10 gives ws = 10 - 3 = 7 and we = 17.
      ws = std::max(Start, s - (Width - (e - s)) / 2);
      we = ws + Width;
    }
    ws = CharStart(File, ws, Start);
    we = CharStart(File, std::min(End, we), ws);
    if (!Windows.empty() && ws <= Windows.back().second) {
      TQelByteSpan& last = Windows.back();
      if (we <= last.second) continue;
      if (we - last.first <= MaxJoined) {
        last.second = we;
      } else {
        // Starts at the previous window's end, so windows never overlap and no byte shows twice.
        Windows.emplace_back(last.second, we);
      }
    } else {
      Windows.emplace_back(ws, std::max(we, ws));
    }
  }
}

}  // namespace qel
