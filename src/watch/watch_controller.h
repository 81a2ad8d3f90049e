#pragma once

#include "ui/kirvoUnit1.h"
#include "watch/directory_scanner.h"
#include "watch/new_file_queue.h"

// The queue list box ListBox2: each item shows message;path;extra and keeps
// the path it was queued with.
class TForm1::QueueList : public QueueStore {
public:
    explicit QueueList(QListWidget& list)
        : list_(list)
    {
    }
    std::size_t size() const override;
    std::string pathAt(std::size_t i) const override;
    void append(const std::string& shownText, const std::string& path) override;
    void removeFirst() override;

private:
    QListWidget& list_;
};

// What the scanner sees of the window.
class TForm1::ScannerWindow : public ScannerHost {
public:
    explicit ScannerWindow(TForm1& form)
        : f(form)
    {
    }
    std::vector<std::string> monitoredDirectories() override { return f.monitoredDirectories(); }
    void processEvents() override;
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override;

private:
    TForm1& f;
};
