#include "gui/watch/queue_list.h"

#include "gui/widgets/qt_text.h"

#include <QListView>
#include <QScrollBar>

QueueList::QueueList(QListView& view)
    : view_(view)
    , pace_(ShowEveryMs, [this] { show(); })
{
    // Every row is one line of the same height: the view lays out a long
    // queue without measuring each row.
    view.setUniformItemSizes(true);
    view.setModel(this);
}

void QueueList::show()
{
    pace_.updated();
    // One reset for all the changes since the last: the view lays out its
    // rows once (all of one height) instead of once per change.
    // A view at the head of the queue stays there.
    QScrollBar* bar = view_.verticalScrollBar();
    const bool atHead = bar->value() == bar->minimum();
    beginResetModel();
    shownRows_ = static_cast<int>(entries_.size());
    endResetModel();
    if (atHead)
        view_.scrollToTop();
}

void QueueList::append(QueuedFile file)
{
    entries_.push_back(std::move(file));
    changed();
}

void QueueList::prepend(QueuedFile file)
{
    entries_.push_front(std::move(file));
    changed();
}

void QueueList::removeFirst()
{
    if (entries_.empty())
        return;
    entries_.pop_front();
    changed();
}

void QueueList::moveFirstToBack()
{
    if (entries_.size() < 2)
        return;
    entries_.push_back(std::move(entries_.front()));
    entries_.pop_front();
    changed();
}

void QueueList::replaceAt(std::size_t i, QueuedFile file)
{
    entries_.at(i) = std::move(file);
    // A row the view knows shows its new text when it is painted next.
    if (static_cast<int>(i) < shownRows_) {
        const QModelIndex row = index(static_cast<int>(i));
        emit dataChanged(row, row);
    }
}

void QueueList::removeAt(std::size_t i)
{
    if (i >= entries_.size())
        return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    changed();
}

int QueueList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownRows_;
}

QVariant QueueList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()) || role != Qt::DisplayRole)
        return {};
    return textOf(entries_[static_cast<std::size_t>(index.row())].shownText());
}
