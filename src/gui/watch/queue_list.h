#pragma once

#include "core/watch/new_file_queue.h"

#include "gui/widgets/paced_update.h"
#include <QAbstractListModel>

#include <deque>
#include <string>

class QListView;

// The queue list ListBox2 as the queue's store: each row shows
// message;path;extra and keeps the path it was queued with. The rows live
// in this model as the queue's own entries (shared with its index and
// journal), and only the rows on screen become texts, so a queue of a
// hundred thousand files costs no widget and no copy per entry.
//
// The view follows the queue at most every ShowEveryMs: a burst changes the
// queue once per file, and a view told of each change would lay out and
// paint the window once per file, which costs more than the files' actions.
// A change after a quiet spell shows at once. Until the view follows, it
// shows the rows it knows, with the texts of the entries now at their
// places.
class QueueList : public QAbstractListModel, public QueueStore {
public:
    // Becomes the model of `view`.
    explicit QueueList(QListView& view);

    std::size_t size() const override { return entries_.size(); }
    const QueuedFile& at(std::size_t i) const override { return entries_.at(i); }
    void append(QueuedFile file) override;
    void prepend(QueuedFile file) override;
    void removeFirst() override;
    void moveFirstToBack() override;
    void replaceAt(std::size_t i, QueuedFile file) override;
    void removeAt(std::size_t i) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Lets the view follow the queue now.
    void show();

    static constexpr int ShowEveryMs = 100;

private:
    void changed() { pace_.changed(); }

    QListView& view_;
    std::deque<QueuedFile> entries_;
    // The rows the view knows of.
    int shownRows_ = 0;
    PacedUpdate pace_;
};
