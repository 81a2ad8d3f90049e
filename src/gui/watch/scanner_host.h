#pragma once

#include "core/watch/directory_scanner.h"

#include <functional>

class NewFileQueue;

// What the scanner sees of the window: the monitored directories as the
// window lists them, the window's event loop and the queue. `skip` tells
// which files the scanner must not queue (files handled once already, when
// the user asked for that).
class WindowScannerHost : public ScannerHost {
public:
    using Skip = std::function<bool(const std::string& path)>;

    WindowScannerHost(std::function<std::vector<std::string>()> directories, NewFileQueue& queue, Skip skip)
        : directories_(std::move(directories))
        , queue_(queue)
        , skip_(std::move(skip))
    {
    }
    std::vector<std::string> monitoredDirectories() override { return directories_(); }
    void processEvents() override;
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override;

private:
    std::function<std::vector<std::string>()> directories_;
    NewFileQueue& queue_;
    Skip skip_;
};
