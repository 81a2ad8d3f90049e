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

void QueueList::append(QueuedFile file)
{
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(file));
    endInsertRows();
}

void QueueList::prepend(QueuedFile file)
{
    beginInsertRows({}, 0, 0);
    entries_.push_front(std::move(file));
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

void QueueList::replaceAt(std::size_t i, QueuedFile file)
{
    entries_.at(i) = std::move(file);
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed);
}

void QueueList::removeAt(std::size_t i)
{
    if (i >= entries_.size())
        return;
    const int row = static_cast<int>(i);
    beginRemoveRows({}, row, row);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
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
