#pragma once

#include "core/watch/new_file_queue.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <string>

class QListView;

// The queue list ListBox2 as the queue's store: each row shows
// message;path;extra and keeps the path it was queued with. The rows live
// in this model as plain bytes, one string per entry, and only the rows on
// screen become texts, so a queue of a hundred thousand files costs no
// widget per entry.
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
    std::string pathAt(std::size_t i) const override;
    std::string shownAt(std::size_t i) const override;
    void append(const std::string& shownText, const std::string& path) override;
    void prepend(const std::string& shownText, const std::string& path) override;
    void removeFirst() override;
    void moveFirstToBack() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Lets the view follow the queue now.
    void show();

    static constexpr int ShowEveryMs = 100;

private:
    void changed();

    QListView& view_;
    std::deque<QueueEntryBytes> entries_;
    // The rows the view knows of.
    int shownRows_ = 0;
    QTimer showTimer_;
    QElapsedTimer sinceShown_;
};
