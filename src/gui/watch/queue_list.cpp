#include "gui/watch/queue_list.h"

#include "gui/widgets/qt_text.h"

#include <QListView>
#include <QScrollBar>

QueueList::QueueList(QListView& view)
    : view_(view)
{
    // Every row is one line of the same height: the view lays out a long
    // queue without measuring each row.
    view.setUniformItemSizes(true);
    view.setModel(this);
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &QueueList::show);
}

void QueueList::changed()
{
    if (showTimer_.isActive())
        return;
    const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : ShowEveryMs;
    if (since >= ShowEveryMs)
        show();
    else
        showTimer_.start(static_cast<int>(ShowEveryMs - since));
}

void QueueList::show()
{
    showTimer_.stop();
    sinceShown_.start();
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
    entries_.emplace_back(shownText, path);
    changed();
}

void QueueList::prepend(const std::string& shownText, const std::string& path)
{
    entries_.emplace_front(shownText, path);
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
