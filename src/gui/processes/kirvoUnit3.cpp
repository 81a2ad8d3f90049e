/*
 * Runs the Choose Process dialog around a process-viewer grid. Each showing refreshes the grid.
 * Clicking or moving the current cell copies that row's process-name bytes into label1Text_ and
 * the label, and OK hands them back as ChosenProcess. Key releases on the grid reach eventFilter,
 * so F5 refreshes as well.
 */
#include "gui/processes/kirvoUnit3.h"
#include "ui_kirvoUnit3.h"

#include "core/processes/process_model.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/qt_text.h"

#include <QKeyEvent>

TForm3::TForm3(QWidget* owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TForm3>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Form3"));
    TggProcessViewer* grid = ui->ggProcessViewer1;
    // The header minimum is lowered so the narrow widths below are not raised to the style's
    // minimum.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    const int widths[] = { 154, 119, 105, 360, 64, 64, 64 };
    for (int column = 0; column < ProcessColumnCount; ++column)
        grid->setColumnWidth(column, widths[column]);
    grid->installEventFilter(this);

    connect(grid, &QTableWidget::cellClicked, this, guarded(this, &TForm3::ggProcessViewer1Click));
    connect(grid, &QTableWidget::currentCellChanged, this, guarded(this, &TForm3::ggProcessViewer1Click));
    connect(ui->dxButton3, &QPushButton::clicked, this, guarded(this, &TForm3::dxButton3Click));
    connect(ui->dxButton1, &QPushButton::clicked, this, guarded(this, &TForm3::dxButton1Click));
    connect(ui->dxButton2, &QPushButton::clicked, this, guarded(this, &TForm3::dxButton2Click));
}

TForm3::~TForm3() = default;

TggProcessViewer* TForm3::processViewer() const
{
    return ui->ggProcessViewer1;
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Run through guarded like the connected handlers, so a refresh failing on show is handled as
    // one from Refresh or F5 is.
    guarded(this, &TForm3::FormShow)();
}

void TForm3::FormShow()
{
    ui->ggProcessViewer1->RefreshProcesses();
}

void TForm3::ggProcessViewer1Click()
{
    const TggProcessViewer* grid = ui->ggProcessViewer1;
    // With no current row, cellText gives an empty string and the label clears.
    label1Text_ = grid->cellText(grid->currentRow(), pcProcess);
    ui->Label1->setText(textOf(label1Text_));
}

void TForm3::ggProcessViewer1KeyUp(int key)
{
    if (key == Qt::Key_F5)
        ui->ggProcessViewer1->RefreshProcesses();
}

void TForm3::dxButton3Click()
{
    ui->ggProcessViewer1->RefreshProcesses();
}

void TForm3::dxButton1Click()
{
    // OK returns whatever the label last held, which is empty if no row was picked.
    ChosenProcess = label1Text_;
    accept();
}

void TForm3::dxButton2Click()
{
    ChosenProcess.clear();
    reject();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->ggProcessViewer1 && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        guarded(this, [this, key] { ggProcessViewer1KeyUp(key); })();
    }
    // The key is only observed; the event still goes on to the grid.
    return QDialog::eventFilter(watched, event);
}
