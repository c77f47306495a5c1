// Component bases: TQelObject (a value object with a one-level batch flag),
// TQelCustomComponent (a component with a nested update counter), and
// TQelSearchBaseDlgComponent, the common base of the file-search and the
// expression components: it owns the search options, holds the wildcard
// characters and what is handed to the expression builder window.
//
// Owned sub-objects report through OnChange to ChildChanged, which is called
// through virtual dispatch so that a descendant's override takes effect.
#pragma once

#include <cstdint>

#include "component/QelComponent.h"
#include "platform/QelSet.h"
#include "component/QelSearchOptions.h"

namespace qel {

class TQelObject : public TPersistent {
 public:
  QEL_CLASS_NAME(TQelObject)
  explicit TQelObject(TPersistent* AOwner = nullptr) : FOwner(AOwner) {}

  TPersistent* Owner() const { return FOwner; }
  virtual String GetSetStr() { return String(); }
  void BeginUpdate() { FUpdate = 1; }
  void EndUpdate(bool aValue);
  bool IsUpdating() const { return FUpdate != 0; }

  TNotifyEvent OnChange;

 protected:
  virtual void ChildChanged(TObject* Sender);
  virtual void Change();

 private:
  TPersistent* FOwner;
  unsigned char FUpdate = 0;
};

class TQelCustomComponent : public TComponent {
 public:
  QEL_CLASS_NAME(TQelCustomComponent)
  explicit TQelCustomComponent(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate(bool aValue);
  bool IsUpdating() const { return FUpdateCount != 0; }

  TNotifyEvent OnChange;

 protected:
  virtual void ChildChanged(TObject* Sender);
  virtual void Change();

 private:
  std::uint16_t FUpdateCount = 0;
};

// Options of the expression builder window, bit n = member n.
enum TQelFsDialogOption {
  vboShowEvaluateButton,
  vboShowCancelButton,
  vboShowHelpButton,
  vboShowGlyphs,
  vboShowOptionsPage,
  vboAutoSelect,
  vboCenterDialog,
  vboCenterOwnerForm,
  vboSimpleInterface
};
using TQelFsDialogOptions = TSet<TQelFsDialogOption>;
inline constexpr TQelFsDialogOptions kDefaultDialogOptions = TQelFsDialogOptions::FromBits(339);

class TQelSearchBaseDlgComponent : public TQelCustomComponent {
 public:
  QEL_CLASS_NAME(TQelSearchBaseDlgComponent)
  explicit TQelSearchBaseDlgComponent(TComponent* aOwner = nullptr);
  ~TQelSearchBaseDlgComponent() override;

  virtual void SetSearchString(const String& Value) { (void)Value; }
  virtual String GetSearchString() const { return String(); }

  TQelSearchOptions* SearchOptions() const { return FSearchOptions; }
  Char AnySingleCharacter() const { return FAnySingleCharacter; }
  void SetAnySingleCharacter(Char Value) { FAnySingleCharacter = Value; }
  Char AnySequenceCharacter() const { return FAnySequenceCharacter; }
  void SetAnySequenceCharacter(Char Value) { FAnySequenceCharacter = Value; }
  TQelFsDialogOptions DlgBuilderOptions() const { return FOptions; }
  void SetDlgBuilderOptions(TQelFsDialogOptions Value) { FOptions = Value; }

  TNotifyEvent OnDlgCustomize;  // the base's FOnCustomize
  TNotifyEvent OnDlgHelpClick;  // the base's FOnHelp

 protected:
  // The builder's options, its two events and the wildcard characters, which
  // every descendant publishes after its own properties.
  static const TPropList& DialogProperties();

  // A change of the search options does not raise this component's OnChange.
  void ChildChanged(TObject* Sender) override { (void)Sender; }

 private:
  TQelFsDialogOptions FOptions = kDefaultDialogOptions;
  TQelSearchOptions* FSearchOptions;
  Char FAnySingleCharacter = u'?';
  Char FAnySequenceCharacter = u'*';
};

}  // namespace qel
