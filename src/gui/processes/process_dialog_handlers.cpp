// The Browse and Choose Process dialogs seen from the main window: created
// with it, and the buttons of the action pages and the mail page that show
// them.
#include "gui/kirvoUnit1.h"
#include "gui/widgets/qt_text.h"

#include "common/text_helpers.h"
#include "gui/processes/kirvoUnit2.h"
#include "gui/processes/kirvoUnit3.h"
#include "gui/widgets/guarded_slot.h"
#include "platform/process_control.h"

namespace {

// Shows the Browse dialog for a folder or a file; true when it was closed
// with OK. Cancel and the window's close button leave the caller's field as
// it was, so the one result the dialog keeps never reaches another field.
bool browse(TForm2& dialog, bool foldersOnly)
{
    dialog.BrowseFoldersOnly = foldersOnly;
    return dialog.exec() == QDialog::Accepted;
}

// A picked program path as the start of a command line: the executor splits
// that line into words, so a path with blanks or quotes is quoted to stay
// one word.
std::string asCommandWord(const std::string& path)
{
    return path.empty() ? path : quoteCommandWord(path);
}

} // namespace

void TForm1::createProcessDialogs()
{
    Form2 = new TForm2(this);
    Form3 = new TForm3(this);
    connect(dxButton6, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton6Click));
    connect(dxButton7, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton7Click));
    connect(dxButton9, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton9Click));
    connect(dxButton12, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton12Click));
    connect(dxButton26, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton26Click));
}

void TForm1::dxButton6Click()
{
    // The path as picked: whether it is quoted as a program to start or cut
    // to the name of one to stop is decided when the row is added.
    if (browse(*Form2, false))
        setBrowsedPath(*Processname, Form2->BrowseResult);
}

void TForm1::dxButton7Click()
{
    if (Form3->exec() == QDialog::Accepted)
        Processname->setText(textOf(ExtractFileName(Form3->ChosenProcess)));
}

void TForm1::dxButton9Click()
{
    if (browse(*Form2, true))
        Edit1->setText(textOf(Form2->BrowseResult));
}

void TForm1::dxButton12Click()
{
    if (browse(*Form2, false))
        ComboBox3->setEditText(textOf(asCommandWord(Form2->BrowseResult)));
}

void TForm1::dxButton26Click()
{
    if (browse(*Form2, false))
        SMEdit5->setText(textOf(Form2->BrowseResult));
}
