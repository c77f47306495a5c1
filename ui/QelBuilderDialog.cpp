/*
 * Fills the builder window from a search component, shows it modally and, on OK, writes the
 * expression and its two options back. ExecuteBuilderDialog runs the steps in this order:
 * FillBuilderFromComponent, the remembered position and page, placement, the component's
 * OnDlgCustomize, the modal run, saving the settings, then ApplyBuilderToComponent. Fill and apply
 * use the same places: a TQelRefine's template and options, or any other component's search string
 * and SearchOptions.
 */
#include "ui/QelBuilderDialog.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>

#include "refine/QelBuilderHook.h"
#include "refine/QelRefineUnit.h"
#include "component/QelSearchBase.h"
#include "services/QelIniCtrl.h"
#include "ui/QelBuilderPlacement.h"
#include "ui/QelFormSettings.h"
#include "ui/QelQtText.h"
#include "ui/QelRVEForm.h"

namespace qel {

void FillBuilderFromComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component) {
  if (!Form || !Component) return;
  TQelRVEForm& f = *Form;
  f.FAnySingleCharacter = Component->AnySingleCharacter();
  f.FAnySequenceCharacter = Component->AnySequenceCharacter();
  f.AsteriskButton->setText(QString(QChar(f.FAnySequenceCharacter)));
  f.QuestButton->setText(QString(QChar(f.FAnySingleCharacter)));

  const TQelFsDialogOptions options = Component->DlgBuilderOptions();
  f.EvaluateButton->setVisible(options.Contains(vboShowEvaluateButton));
  f.CancelButton->setVisible(options.Contains(vboShowCancelButton));
  f.HelpButton->setVisible(options.Contains(vboShowHelpButton));
  if (options.Contains(vboShowGlyphs)) f.UseStockButtons();
  // Tested after the visibility above is set, so the help handler is taken only when the options
  // keep the help button.
  if (!f.HelpButton->isHidden() && Component->OnDlgHelpClick) f.FHelpClick = Component->OnDlgHelpClick;
  f.PageControl->setTabVisible(f.PageControl->indexOf(f.OptionsPage), options.Contains(vboShowOptionsPage));

  f.FSimpleInterface = options.Contains(vboSimpleInterface);
  f.Pages->setCurrentWidget(f.FSimpleInterface ? f.SimplePage : f.ExtPage);
  {
    // The blocker keeps the toggle from emitting while it is set to match the page just chosen, so
    // nothing connected to it runs from this sync.
    const QSignalBlocker quiet(f.ExtendedToggle);
    f.ExtendedToggle->setChecked(!f.FSimpleInterface);
  }

  if (auto* refine = dynamic_cast<TQelRefine*>(Component)) {
    f.SearchMemo->setPlainText(QStr(refine->Template()));
    f.MCCheck->setChecked(refine->MatchCase());
    f.WWCheck->setChecked(refine->WholeWordsOnly());
  } else {
    f.SearchMemo->setPlainText(QStr(Component->GetSearchString()));
    f.MCCheck->setChecked(Component->SearchOptions()->MatchCase());
    f.WWCheck->setChecked(Component->SearchOptions()->WholeWordsOnly());
  }
  // Runs only once the memo and both boxes hold the component's values.
  f.UpdateBuilder();

  // Only the simple interface focuses the memo; vboAutoSelect chooses selecting all over putting
  // the cursor at the end.
  if (f.FSimpleInterface) {
    if (options.Contains(vboAutoSelect))
      f.SearchMemo->selectAll();
    else
      f.SearchMemo->moveCursor(QTextCursor::End);
    f.SearchMemo->setFocus();
  }
}

void ApplyBuilderToComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component) {
  if (!Form || !Component) return;
  const String text = Form->SearchText();
  const bool matchCase = Form->MCCheck->isChecked();
  const bool wholeWords = Form->WWCheck->isChecked();
  if (auto* refine = dynamic_cast<TQelRefine*>(Component)) {
    refine->SetTemplate(text);
    refine->SetMatchCase(matchCase);
    refine->SetWholeWordsOnly(wholeWords);
  } else {
    Component->SetSearchString(text);
    Component->SearchOptions()->SetMatchCase(matchCase);
    Component->SearchOptions()->SetWholeWordsOnly(wholeWords);
  }
}

bool ExecuteBuilderDialog(TQelSearchBaseDlgComponent& Component, TComponent* Owner, int X, int Y) {
  TQelRVEForm form;
  FillBuilderFromComponent(&form, &Component);
  // The remembered place stands in for the designed one; the placement
  // options below still decide when they place the window.
  const TQelFormSettings settings(u"QelRVEForm");
  settings.LoadPosition(&form);
  // The page is read only when the settings are active, and falls back to 0 when none is stored.
  if (settings.Active()) form.SetCurrentPage(settings.Ini()->ReadInteger(settings.Section(), u"Page", 0));
  const TQelFsDialogOptions options = Component.DlgBuilderOptions();
  // An Owner wins. Otherwise vboCenterDialog centres on the monitor, or over the component's owner
  // form with vboCenterOwnerForm, and does nothing when that owner has no form. Without it, X and
  // Y place the form, and -1 keeps that coordinate.
  if (Owner) {
    CenterDialogOverForm(FormOfComponent(Owner), &form);
  } else if (options.Contains(vboCenterDialog)) {
    if (!options.Contains(vboCenterOwnerForm))
      CenterDialogOnMonitor(&form);
    else if (QWidget* ownerForm = FormOfComponent(Component.Owner()))
      CenterDialogOverForm(ownerForm, &form);
  } else {
    form.move(X == -1 ? form.x() : X, Y == -1 ? form.y() : Y);
  }
  // Raised after filling and placing, so a handler sees the form as it will be shown.
  Raise(Component.OnDlgCustomize, &form);
  const bool accepted = form.exec() == QDialog::Accepted;
  // Position and page are saved whether or not the user confirmed.
  if (settings.Active()) {
    settings.SavePosition(&form);
    settings.Ini()->WriteInteger(settings.Section(), u"Page", form.CurrentPage());
    settings.Save();
  }
  if (!accepted) return false;
  ApplyBuilderToComponent(&form, &Component);
  return true;
}

void RegisterQelBuilder() {
  // The lambda passes the TQelRefine on as its base component.
  RegisterBuilderDialog(
      [](TQelRefine& Refine, TComponent* Owner, int X, int Y) { return ExecuteBuilderDialog(Refine, Owner, X, Y); });
}

}  // namespace qel
