// The text of a PDF, page after page (poppler), as one stream: a document
// is decided as a whole, and each page's text begins a place named
// "page N". A page's text is taken when the reading reaches it, so memory
// holds the document and one page's text.
//
// The document is handed over whole: a PDF is read from its end (the table
// of its objects), so it cannot be streamed. The caller bounds its size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "source/QelSourceStream.h"

namespace poppler {
class document;
}

namespace qel {

class TQelPdfText : public TQelSourceStream {
 public:
  // Raises ESourceProblem when the document is damaged or needs a password.
  TQelPdfText(std::string Data, const std::function<bool()>* Cancel);
  ~TQelPdfText() override;

  std::size_t Read(char* Buffer, std::size_t Max) override;
  std::int64_t Remaining() const override;
  const std::vector<TQelSourcePlace>& Places() const { return FPlaces; }

 private:
  std::string FData;  // poppler reads it in place
  std::unique_ptr<poppler::document> FDocument;
  const std::function<bool()>* FCancel;
  int FPages = 0;
  int FNextPage = 0;
  std::string FText;  // of the current page
  std::size_t FAt = 0;
  std::int64_t FOffset = 0;  // of the stream, at FText's start
  std::vector<TQelSourcePlace> FPlaces;
};

}  // namespace qel
