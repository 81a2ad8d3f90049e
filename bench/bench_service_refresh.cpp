// Time of one refresh of the Services page with 500 services on the
// stand-in manager (a third of them installed but not loaded, so they are
// loaded one by one): the list from the manager alone, and the whole
// refresh of the grid through the window.
#include "core/services/Services.h"
#include "gui/kirvoUnit1.h"
#include "support/private_system_bus.h"
#include "support/temp_dir.h"
#include "widget_benchmark_main.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int Services = 500;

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
    for (auto _ : state) {
        form.RefreshServiceGrid();
        QApplication::processEvents();
    }
    if (form.StringGrid1->rowCount() != Services)
        state.SkipWithError("not every service reached the grid");
}

} // namespace

BENCHMARK(BM_GetServiceList)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RefreshServiceGrid)->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
