/*
 * Shows the expression-syntax help in a non-modal tool window of Parent. A second call finds the
 * open window by its object name and brings it forward instead of building another. The window
 * deletes itself when closed, so the next call builds a fresh one.
 */
#include "ui/QelExpressionHelp.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qel {

namespace {

// The help as HTML in a raw string literal, rendered by the text browser.
const char* const kHelp = R"(<h3>What the file should contain</h3>
<table cellspacing="6">
<tr><td><b>coffee</b></td><td>the word, in any case unless <i>Match Case</i> is ticked</td></tr>
<tr><td><b>"coffee machine"</b> or <b>'coffee machine'</b></td><td>a phrase: the words as written, blanks and operator words included</td></tr>
<tr><td><b>coffee AND tea</b>, <b>coffee + tea</b></td><td>both</td></tr>
<tr><td><b>coffee OR tea</b>, <b>coffee | tea</b></td><td>either</td></tr>
<tr><td><b>NOT tea</b>, <b>coffee - tea</b></td><td>without tea; <b>coffee - tea</b> is coffee AND NOT tea</td></tr>
<tr><td><b>coffee NEAR cup</b></td><td>the two words close together (two single words or phrases)</td></tr>
<tr><td><b>(coffee OR tea) AND cup</b></td><td>parentheses group</td></tr>
<tr><td><b>coff*</b>, <b>c?ffee</b></td><td>wildcards in a word: <b>*</b> any run of characters, <b>?</b> one character</td></tr>
</table>
<p>NEAR binds first, then NOT, then AND, then OR: <b>a OR b AND c</b> is a OR (b AND c).
Two words side by side need an operator between them; a word spelled like an operator is
searched as a phrase (<b>'and'</b>). A hyphen is the minus: <b>e-mail</b> is e AND NOT mail,
so write <b>"e-mail"</b>.</p>
<p><i>Whole words only</i> takes a word only where it stands alone; with <i>Punctuation and line
breaks end words</i> ticked, "coffee." and "coffee," count as the word coffee.</p>
<p><b>Build...</b> composes an expression as a tree.</p>)";

}  // namespace

void ShowExpressionHelp(QWidget* Parent) {
  // Parent must not be null. findChild searches all of Parent's descendants by object name, so at
  // most one help window per parent is kept.
  if (auto* open = Parent->findChild<QDialog*>(QStringLiteral("ExpressionHelp"))) {
    open->show();
    open->raise();
    open->activateWindow();
    return;
  }
  // Shown with show(), not exec(), so it does not block and the user can keep typing in the parent
  // window.
  auto* box = new QDialog(Parent, Qt::Tool);
  box->setObjectName(QStringLiteral("ExpressionHelp"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("Expression syntax"));
  auto* text = new QTextBrowser(box);
  text->setObjectName(QStringLiteral("ExpressionHelpText"));
  text->setHtml(QString::fromUtf8(kHelp));
  text->setOpenLinks(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
  // The Close button has the reject role, so it emits rejected; close() then deletes the box
  // because of WA_DeleteOnClose.
  QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::close);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(text);
  layout->addWidget(buttons);
  // Starting size in pixels; it is set before show() so the window opens at that size.
  box->resize(560, 420);
  box->show();
}

}  // namespace qel
