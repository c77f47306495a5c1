#include "source/QelContainerReader.h"

#include "source/QelInsideModule.h"
#include "source/QelSourceProblem.h"

namespace qel {

void TQelContainerReader::SetCancelCheck(const std::function<bool()>* Cancel) {
  FCancel = Cancel;
  if (FExtractor) FExtractor->SetCancelCheck(Cancel);
}

bool TQelContainerReader::Read(TQelSourceKind Kind, std::string_view Prefix, int Fd, TQelStreamVisitor& Visitor) {
  if (!FExtractor) {
    FExtractor = TQelInsideModule::Get().NewExtractor(FOptions);
    if (!FExtractor) {
      FProblem = spNoModule;
      return false;
    }
    FExtractor->SetCancelCheck(FCancel);
  }
  return FExtractor->Read(Kind, Prefix, Fd, Visitor);
}

}  // namespace qel
