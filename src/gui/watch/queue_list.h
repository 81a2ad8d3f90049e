#pragma once

#include "core/watch/new_file_queue.h"

class QListWidget;

// The queue list box ListBox2 as the queue's store: each item shows
// message;path;extra and keeps the path it was queued with.
class QueueList : public QueueStore {
public:
    explicit QueueList(QListWidget& list)
        : list_(list)
    {
    }
    std::size_t size() const override;
    std::string pathAt(std::size_t i) const override;
    std::string shownAt(std::size_t i) const override;
    void append(const std::string& shownText, const std::string& path) override;
    void prepend(const std::string& shownText, const std::string& path) override;
    void removeFirst() override;
    void moveFirstToBack() override;

private:
    QListWidget& list_;
};
