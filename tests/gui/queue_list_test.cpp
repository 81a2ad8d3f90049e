#include "gui/watch/queue_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rows of the view once it has followed the queue.
std::vector<std::string> shownRows(const QListView& view)
{
    static_cast<QueueList*>(view.model())->show();
    std::vector<std::string> rows;
    for (int i = 0; i < view.model()->rowCount(); ++i)
        rows.push_back(view.model()->index(i, 0).data().toString().toStdString());
    return rows;
}

// The queue as the view shows it and as the queue reads it back: each entry
// keeps the path it was queued with, also where the path holds ";" or is not
// part of the shown text.
TEST(QueueList, ViewShowsTheEntriesAndEachKeepsItsPath)
{
    QListView view;
    QueueList list(view);
    NewFileQueue queue(list, [](const std::string&) {});
    queue.QueueNewFile("NEW FILE", "/in/a;b.txt", "/in/a;b.txt");
    queue.QueueNewFile("New File", "/in/c.txt", "/in/");
    list.prepend(QueuedFile::fromShown("odd;entry", "/in/elsewhere.txt"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(shownRows(view),
        (std::vector<std::string> { "odd;entry", "NEW FILE;/in/a;b.txt;/in/a;b.txt", "New File;/in/c.txt;/in/" }));
    EXPECT_EQ(list.pathAt(0), "/in/elsewhere.txt");
    EXPECT_EQ(list.pathAt(1), "/in/a;b.txt");
    EXPECT_EQ(list.pathAt(2), "/in/c.txt");

    list.moveFirstToBack();
    EXPECT_EQ(list.pathAt(2), "/in/elsewhere.txt");
    EXPECT_EQ(shownRows(view).back(), "odd;entry");
    const NewFileQueue::Taken taken = queue.takeFirst();
    EXPECT_EQ(taken.path, "/in/a;b.txt");
    EXPECT_EQ(taken.shownText(), "NEW FILE;/in/a;b.txt;/in/a;b.txt");
    EXPECT_EQ(shownRows(view), (std::vector<std::string> { "New File;/in/c.txt;/in/", "odd;entry" }));
    list.removeFirst();
    list.removeFirst();
    list.removeFirst();
    EXPECT_TRUE(shownRows(view).empty());
}

// A change after a quiet spell shows at once; the changes of a burst that
// follow it show together a moment later.
TEST(QueueList, TheViewFollowsABurstTogether)
{
    QListView view;
    QueueList list(view);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < QueueList::ShowEveryMs + 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    list.append(QueuedFile::fromShown("NEW FILE;/in/a;/in/a", "/in/a"));
    EXPECT_EQ(view.model()->rowCount(), 1);
    for (const char* path : { "/in/b", "/in/c", "/in/d" })
        list.append(QueuedFile::fromShown(std::string("NEW FILE;") + path + ";" + path, path));
    list.removeFirst();
    EXPECT_EQ(view.model()->rowCount(), 1) << "a burst waits";
    EXPECT_EQ(view.model()->index(0, 0).data().toString(), "NEW FILE;/in/b;/in/b")
        << "a row shows the entry now at its place";
    QElapsedTimer waited;
    waited.start();
    while (view.model()->rowCount() != 3 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(view.model()->rowCount(), 3);
}

} // namespace
