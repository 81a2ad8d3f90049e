/*
 * Connects the scanner to the window: it runs the application's pending events and queues each
 * found file the skip test allows; with no skip test set, every file is queued.
 */
#include "gui/watch/scanner_host.h"

#include "core/watch/new_file_queue.h"

#include <QCoreApplication>

void WindowScannerHost::processEvents()
{
    QCoreApplication::processEvents();
}

void WindowScannerHost::queueNewFile(const std::string& message, const std::string& path, const std::string& extra)
{
    if (!skip_ || !skip_(path))
        queue_.QueueNewFile(message, path, extra);
}
