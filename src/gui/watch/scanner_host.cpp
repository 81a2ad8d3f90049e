#include "gui/watch/scanner_host.h"

#include "core/watch/new_file_queue.h"

#include <QCoreApplication>

void WindowScannerHost::processEvents()
{
    QCoreApplication::processEvents();
}

void WindowScannerHost::queueNewFile(const std::string& message, const std::string& path, const std::string& extra)
{
    queue_.QueueNewFile(message, path, extra);
}
