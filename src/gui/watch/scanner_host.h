#pragma once

#include "core/watch/directory_scanner.h"

#include <functional>

class NewFileQueue;

// What the scanner sees of the window: the monitored directories as the
// window lists them, the window's event loop and the queue.
class WindowScannerHost : public ScannerHost {
public:
    WindowScannerHost(std::function<std::vector<std::string>()> directories, NewFileQueue& queue)
        : directories_(std::move(directories))
        , queue_(queue)
    {
    }
    std::vector<std::string> monitoredDirectories() override { return directories_(); }
    void processEvents() override;
    void queueNewFile(const std::string& message, const std::string& path, const std::string& extra) override;

private:
    std::function<std::vector<std::string>()> directories_;
    NewFileQueue& queue_;
};
