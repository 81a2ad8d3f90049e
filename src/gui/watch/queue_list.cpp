#include "gui/watch/queue_list.h"

#include "gui/widgets/qt_text.h"

#include <QListWidget>

namespace {

constexpr int PathRole = Qt::UserRole;

} // namespace

std::size_t QueueList::size() const
{
    return static_cast<std::size_t>(list_.count());
}

std::string QueueList::pathAt(std::size_t i) const
{
    return list_.item(static_cast<int>(i))->data(PathRole).toByteArray().toStdString();
}

std::string QueueList::shownAt(std::size_t i) const
{
    return bytesOf(list_.item(static_cast<int>(i))->text());
}

namespace {

QListWidgetItem* itemOf(const std::string& shownText, const std::string& path)
{
    auto* item = new QListWidgetItem(textOf(shownText));
    item->setData(PathRole, QByteArray::fromStdString(path));
    return item;
}

} // namespace

void QueueList::append(const std::string& shownText, const std::string& path)
{
    list_.addItem(itemOf(shownText, path));
}

void QueueList::prepend(const std::string& shownText, const std::string& path)
{
    list_.insertItem(0, itemOf(shownText, path));
}

void QueueList::removeFirst()
{
    delete list_.takeItem(0);
}

void QueueList::moveFirstToBack()
{
    if (QListWidgetItem* item = list_.takeItem(0))
        list_.addItem(item);
}
