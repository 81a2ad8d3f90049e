#pragma once

#include "core/bitmap/zlibbmp.h"

#include <QApplication>
#include <benchmark/benchmark.h>

// main() of a benchmark that needs widgets: an offscreen application object,
// then every registered benchmark.
inline int runWidgetBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const ZlibBitmapRegistration zbmFormat;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
