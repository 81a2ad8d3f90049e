// The action list on the "Main Task" page, the pages and the Actions panel
// that build its rows, and the exception filter panel.
#include "gui/kirvoUnit1.h"

#include "common/text_helpers.h"
#include "core/actions/dry_run.h"
#include "core/settings/settings_table.h"
#include "gui/actions/action_list.h"
#include "gui/settings/settings_controls.h"
#include "gui/widgets/qt_text.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

std::string TForm1::actionRowLine(int row) const
{
    return ActionList::line(*VLEDIT1, row);
}

std::vector<std::string> TForm1::actionRowLines() const
{
    return ActionList::lines(*VLEDIT1);
}

void TForm1::setActionRowLines(const std::vector<std::string>& lines)
{
    ActionList::setLines(*VLEDIT1, lines);
}

void TForm1::insertActionRow(const std::string& key, const std::string& display)
{
    ActionList::insertRow(*VLEDIT1, key, display);
}

// Moves the current row up by swapping it with the row above. Row 0, or no current row (-1), does
// nothing. The cursor follows the row and keeps its column, or column 0 when none is current. For
// example, cell (3,1) swaps rows 2 and 3 and ends on (2,1).
void TForm1::dxButton3Click()
{
    const int r = VLEDIT1->currentRow();
    if (r <= 0)
        return;
    ActionList::swapRows(*VLEDIT1, r - 1, r);
    VLEDIT1->setCurrentCell(r - 1, std::max(0, VLEDIT1->currentColumn()));
}

// The last row (r == rowCount() - 1) and no current row both return. So on a 4-row list, row 3
// stays put and row 2 swaps with 3.
void TForm1::dxButton10Click()
{
    const int r = VLEDIT1->currentRow();
    if (r < 0 || r >= VLEDIT1->rowCount() - 1)
        return;
    ActionList::swapRows(*VLEDIT1, r, r + 1);
    VLEDIT1->setCurrentCell(r + 1, std::max(0, VLEDIT1->currentColumn()));
}

// Every row's line is joined before removing anything. When the whole text trims to nothing, no
// row is removed, even with a current row.
void TForm1::dxButton4Click()
{
    std::string whole;
    for (const std::string& line : actionRowLines())
        whole += line + "\n";
    const int r = VLEDIT1->currentRow();
    if (Trim(whole).empty() || r < 0)
        return;
    VLEDIT1->removeRow(r);
}

void TForm1::TestOnFileButtonClick()
{
    // A cancelled dialog returns an empty name and nothing is shown.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Test on a file"));
    if (!file.isEmpty())
        showDryRun(bytesOf(file));
}

QDialog* TForm1::showDryRun(const std::string& filePath)
{
    // The run is described from the current rows, the exception filter and the mail recipient as
    // the settings controls hold them now. Unsaved edits are therefore part of it.
    const std::vector<std::string> lines = DescribeActionRun(actionRowLines(), filePath,
        exceptionFilterOf(*settingsControls_), mailPageValuesOf(*settingsControls_).recipient);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("DryRunDialog"));
    // The dialog is modeless and deletes itself once closed, so the returned pointer is only
    // usable until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("What the action list would do"));
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(textOf(text), dialog);
    view->setObjectName(QStringLiteral("DryRunText"));
    view->setReadOnly(true);
    // No wrapping keeps each described step on a single line.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(620, 360);
    dialog->show();
    return dialog;
}
