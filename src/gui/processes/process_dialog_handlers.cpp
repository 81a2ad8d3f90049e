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

// A picked program path as the start of a command line: the executor splits
// that line into words, so a path with blanks or quotes is quoted to stay
// one word. A cancelled pick stays empty.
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
    Form2->BrowseFoldersOnly = false;
    Form2->exec();
    // "Start Process" runs the field as a command line; "Stop Process" keeps
    // only the name of the program.
    const bool starts = CMBProcessAct->currentIndex() > 0;
    Processname->setText(textOf(starts ? asCommandWord(Form2->BrowseResult) : Form2->BrowseResult));
}

void TForm1::dxButton7Click()
{
    Form3->exec();
    Processname->setText(textOf(ExtractFileName(Form3->ChosenProcess)));
}

void TForm1::dxButton9Click()
{
    Form2->BrowseFoldersOnly = true;
    Form2->exec();
    Edit1->setText(textOf(Form2->BrowseResult));
}

void TForm1::dxButton12Click()
{
    Form2->BrowseFoldersOnly = false;
    Form2->exec();
    ComboBox3->setEditText(textOf(asCommandWord(Form2->BrowseResult)));
}

void TForm1::dxButton26Click()
{
    Form2->BrowseFoldersOnly = false;
    Form2->exec();
    SMEdit5->setText(textOf(Form2->BrowseResult));
}
