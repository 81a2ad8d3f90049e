// Time of one refresh of the Services page with 500 services on the
// stand-in manager (a third of them installed but not loaded, so they are
// loaded one by one): the list from the manager alone, and the whole
// refresh through the window, from the ask to the rows in the grid. The
// list is read off the window's thread; worst_gap_ms is the longest the
// window's event loop went without running meanwhile (a 10 ms timer's
// longest gap), which is filling, sorting and fitting the grid.
//
// And the watchdog: the time pass() takes while the start it asks for
// hangs in "activating", and the caller's worst event-loop gap in the
// 500 ms that follow.
#include "bench_tiny.h"
#include "core/services/Services.h"
#include "core/services/service_watchdog.h"
#include "gui/kirvoUnit1.h"
#include "gui/services/services_page_view.h"
#include "support/private_system_bus.h"
#include "support/temp_dir.h"
#include "widget_benchmark_main.h"

#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

const std::size_t Services = benchSize<std::size_t>(500, 10);

void BM_GetServiceList(benchmark::State& state)
{
    PrivateSystemBus bus(manyUnitsJson(Services));
    TNTServerServices manager;
    std::vector<std::string> lines;
    for (auto _ : state) {
        manager.GetServiceList(lines, slServiceName | slDisplayName | slState, 0, 2);
        benchmark::DoNotOptimize(lines.data());
    }
    if (lines.size() != Services)
        state.SkipWithError("not every service was listed");
}

void BM_RefreshServiceGrid(benchmark::State& state)
{
    PrivateSystemBus bus(manyUnitsJson(Services));
    TempDir dir;
    TForm1 form(dir.path() + "/", { "kirvo2" });
    form.show();
    int shown = 0;
    QObject::connect(form.findChild<ServicesPageView*>(), &ServicesPageView::rowsShown, [&shown] { ++shown; });

    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });
    sinceTick.start();
    ticks.start(10);
    for (auto _ : state) {
        const int before = shown;
        form.RefreshServiceGrid();
        while (shown == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["worst_gap_ms"] = static_cast<double>(worstGapMs);
    if (static_cast<std::size_t>(form.StringGrid1->rowCount()) != Services)
        state.SkipWithError("not every service reached the grid");
}

void BM_WatchdogPassWhileAStartHangs(benchmark::State& state)
{
    PrivateSystemBus bus(R"([{"name": "stuck.service", "start": "hang"}])");
    int lines = 0;
    ServiceWatchdog watchdog([&lines](const std::string&) { ++lines; });
    qint64 worstGapMs = 0;
    for (auto _ : state) {
        bus.setUnit(R"({"name": "stuck.service", "active": "inactive"})");
        watchdog.reset();
        QElapsedTimer call;
        call.start();
        watchdog.pass({ "stuck.service" });
        state.SetIterationTime(static_cast<double>(call.nsecsElapsed()) / 1e9);

        QElapsedTimer sinceTick;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(10);
        QElapsedTimer observed;
        observed.start();
        while (observed.elapsed() < 500)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticks.stop();
        watchdog.stop();
        while (watchdog.busy())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.counters["worst_gap_ms"] = static_cast<double>(worstGapMs);
    if (lines == 0)
        state.SkipWithError("the watchdog never started the service");
}

} // namespace

BENCHMARK(BM_GetServiceList)->Unit(benchmark::kMillisecond)->MinTime(benchSize(3.0, 0.01));
BENCHMARK(BM_RefreshServiceGrid)->Unit(benchmark::kMillisecond)->MinTime(benchSize(3.0, 0.01));
BENCHMARK(BM_WatchdogPassWhileAStartHangs)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(benchSize(10, 1));

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
