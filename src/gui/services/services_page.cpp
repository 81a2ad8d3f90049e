// The Services page: the grid of all services with its context menu and
// tooltip details, the watch list, and the watchdog tick.
#include "gui/kirvoUnit1.h"

#include "core/services/Services.h"
#include "core/services/service_page_model.h"
#include "gui/widgets/guarded_slot.h"
#include "gui/widgets/qt_text.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Hands the grid's mouse presses to the window's handler before the grid
// acts on them; a press the handler takes goes no further.
class MouseDownFilter : public QObject {
public:
    // The filter is owned by `parent`, and onDown_ decides for each press whether it is consumed.
    MouseDownFilter(QObject* parent, std::function<bool(const QMouseEvent&)> onDown)
        : QObject(parent)
        , onDown_(std::move(onDown))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only presses reach the handler; its true result stops the press before the grid sees it.
        if (event->type() == QEvent::MouseButtonPress)
            return onDown_(*static_cast<QMouseEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QMouseEvent&)> onDown_;
};

// The entries as bytes, in list order.
std::vector<std::string> itemsOf(const QListWidget& list)
{
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(list.count()));
    for (int i = 0; i < list.count(); ++i)
        items.push_back(bytesOf(list.item(i)->text()));
    return items;
}

void setCell(QTableWidget& grid, int row, int column, const std::string& text)
{
    // An item already in the cell is reused, so a refresh overwrites rows kept from the previous
    // listing rather than replacing their items.
    if (QTableWidgetItem* item = grid.item(row, column))
        item->setText(textOf(text));
    else
        grid.setItem(row, column, new QTableWidgetItem(textOf(text)));
}

} // namespace

void TForm1::createServiceManager()
{
    ServiceManager = std::make_unique<TNTServerServices>();
    // Each busy report pushes a wait cursor and each end pops one from Qt's cursor stack, so the
    // reports must come in pairs.
    ServiceManager->OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
}

void TForm1::connectServiceHandlers()
{
    connect(Refresh1, &QAction::triggered, this, guarded(this, &TForm1::Refresh1Click));
    connect(Monitorandstartthisserviceifstopped1, &QAction::triggered, this,
        guarded(this, &TForm1::Monitorandstartthisserviceifstopped1Click));
    connect(dxButton19, &QPushButton::clicked, this, guarded(this, &TForm1::dxButton19Click));
    connect(StringGrid1, &QTableWidget::cellClicked, this, guarded(this, &TForm1::StringGrid1Click));
    connect(
        StringGrid1, &QTableWidget::currentCellChanged, this, guarded(this, [this](int row, int, int previousRow, int) {
            // Moving between columns of one row does not query the service again.
            if (row != previousRow)
                StringGrid1Click();
        }));
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
        guarded(this, [this](const QPoint& at) { PopupService->popup(StringGrid1->viewport()->mapToGlobal(at)); }));
    // Right presses are taken here: the row under the pointer is selected and the press stops
    // there. Other buttons pass on to the grid.
    StringGrid1->viewport()->installEventFilter(new MouseDownFilter(this, [this](const QMouseEvent& e) {
        if (e.button() != Qt::RightButton)
            return false;
        StringGrid1MouseDown(e.button(), e.position().toPoint());
        return true;
    }));
}

void TForm1::ServicesClick()
{
    RefreshServiceGrid();
    PageControl1->setCurrentIndex(5);
}

void TForm1::Refresh1Click()
{
    RefreshServiceGrid();
}

void TForm1::RefreshServiceGrid()
{
    std::vector<std::string> lines;
    // The lines go into ListBox3 first, and the grid rows are then parsed from ListBox3's items.
    ServiceManager->GetServiceList(lines, slServiceName | slDisplayName | slState, 0, 2);
    ListBox3->setUpdatesEnabled(false);
    ListBox3->clear();
    for (const std::string& line : lines)
        ListBox3->addItem(textOf(line));
    ListBox3->setUpdatesEnabled(true);

    StringGrid1->setUpdatesEnabled(false);
    // The row count follows the list, so surplus old rows are dropped and the rows kept are
    // overwritten through setCell.
    StringGrid1->setRowCount(ListBox3->count());
    StringGrid1->setHorizontalHeaderLabels(
        { QStringLiteral("Service Display Name"), QStringLiteral("Status"), QStringLiteral("Short Name") });
    for (int i = 0; i < ListBox3->count(); ++i) {
        const ServiceGridRow row = ServiceGridRowOf(bytesOf(ListBox3->item(i)->text()));
        setCell(*StringGrid1, i, 0, row.displayName);
        setCell(*StringGrid1, i, 1, row.state);
        setCell(*StringGrid1, i, 2, row.shortName);
    }
    StringGrid1->setUpdatesEnabled(true);
}

void TForm1::StringGrid1MouseDown(Qt::MouseButton button, const QPoint& at)
{
    if (button != Qt::RightButton)
        return;
    // rowAt gives -1 below the last row, and the selection then stays as it was.
    if (const int row = StringGrid1->rowAt(at.y()); row >= 0)
        StringGrid1->selectRow(row);
}

std::string TForm1::selectedServiceName() const
{
    // Column 2 holds the short name; with no current row there is no item and the name is empty.
    const QTableWidgetItem* item = StringGrid1->item(StringGrid1->currentRow(), 2);
    return item == nullptr ? std::string() : bytesOf(item->text());
}

void TForm1::StringGrid1Click()
{
    if (StringGrid1->currentRow() < 0)
        return;
    const std::string shortName = selectedServiceName();
    // Info is read after the query, so the tooltip describes the row just chosen.
    ServiceManager->QueryService(shortName);
    StringGrid1->setToolTip(textOf(ServiceDetailsText(ServiceManager->Info, shortName)));
}

void TForm1::Monitorandstartthisserviceifstopped1Click()
{
    const std::string shortName = selectedServiceName();
    // The name is added only when WatchListAccepts takes it, given the entries already listed.
    if (WatchListAccepts(itemsOf(*ListBox4), shortName))
        ListBox4->addItem(textOf(shortName));
}

void TForm1::dxButton19Click()
{
    const QList<QListWidgetItem*> selected = ListBox4->selectedItems();
    // Deleting the item removes it from the list; only the first selected entry goes.
    if (!selected.isEmpty())
        delete selected.front();
}

void TForm1::ServicetimerTimer()
{
    monitor_->serviceTick();
}
