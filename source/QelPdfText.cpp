#include "source/QelPdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/QelExceptions.h"
#include "source/QelSourceProblem.h"

namespace qel {

namespace {
// poppler writes every complaint about a damaged file to the standard
// error; the search reports the file once, by itself.
void Quiet(const std::string&, void*) {}
struct QuietPoppler {
  QuietPoppler() { poppler::set_debug_error_function(&Quiet, nullptr); }
};
}  // namespace

TQelPdfText::TQelPdfText(std::string Data, const std::function<bool()>* Cancel)
    : FData(std::move(Data)), FCancel(Cancel) {
  static const QuietPoppler quiet;
  if (FData.size() > std::size_t(INT_MAX)) throw ESourceProblem(spTooLarge);
  FDocument.reset(poppler::document::load_from_raw_data(FData.data(), int(FData.size())));
  if (!FDocument) throw ESourceProblem(spDamaged);
  if (FDocument->is_locked()) throw ESourceProblem(spEncrypted);
  FPages = std::max(0, FDocument->pages());
}

TQelPdfText::~TQelPdfText() = default;

std::int64_t TQelPdfText::Remaining() const { return FAt < FText.size() || FNextPage < FPages ? INT64_MAX : 0; }

std::size_t TQelPdfText::Read(char* Buffer, std::size_t Max) {
  while (FAt == FText.size()) {
    if (FNextPage >= FPages) return 0;
    if (FNextPage > 0 && FCancel && *FCancel && (*FCancel)()) throw EAbort();
    FOffset += std::int64_t(FText.size());
    FText.clear();
    FAt = 0;
    const int index = FNextPage++;
    FPlaces.push_back({FOffset, "page " + std::to_string(index + 1)});
    std::unique_ptr<poppler::page> page(FDocument->create_page(index));
    if (page) {
      const poppler::byte_array text = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
      FText.assign(text.begin(), text.end());
    }
    // Pages end their last line: a word never runs from one page into the next.
    if (FText.empty() || FText.back() != '\n') FText.push_back('\n');
  }
  const std::size_t n = std::min(Max, FText.size() - FAt);
  std::memcpy(Buffer, FText.data() + FAt, n);
  FAt += n;
  return n;
}

}  // namespace qel
