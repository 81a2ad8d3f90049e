#include "gui/watch/queue_list.h"

#include "gui/widgets/qt_text.h"

#include <QListView>

QueueList::QueueList(QListView& view)
{
    // Every row is one line of the same height: the view lays out a long
    // queue without measuring each row.
    view.setUniformItemSizes(true);
    view.setModel(this);
}

std::string QueueList::pathAt(std::size_t i) const
{
    return entries_.at(i).path();
}

std::string QueueList::shownAt(std::size_t i) const
{
    return entries_.at(i).shownText();
}

void QueueList::append(const std::string& shownText, const std::string& path)
{
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.emplace_back(shownText, path);
    endInsertRows();
}

void QueueList::prepend(const std::string& shownText, const std::string& path)
{
    beginInsertRows({}, 0, 0);
    entries_.emplace_front(shownText, path);
    endInsertRows();
}

void QueueList::removeFirst()
{
    if (entries_.empty())
        return;
    beginRemoveRows({}, 0, 0);
    entries_.pop_front();
    endRemoveRows();
}

void QueueList::moveFirstToBack()
{
    if (entries_.size() < 2)
        return;
    const int last = static_cast<int>(entries_.size());
    beginMoveRows({}, 0, 0, {}, last);
    entries_.push_back(std::move(entries_.front()));
    entries_.pop_front();
    endMoveRows();
}

int QueueList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant QueueList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()) || role != Qt::DisplayRole)
        return {};
    return textOf(entries_[static_cast<std::size_t>(index.row())].shownText());
}
