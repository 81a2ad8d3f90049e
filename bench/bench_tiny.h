#pragma once

#include <cstdlib>

// With KIRVO_BENCH_TINY set, every benchmark runs once at a tiny size: the
// figures mean nothing then, the run only shows that the benchmark still
// works (ctest does this; see bench/README.md).
inline bool benchTiny()
{
    static const bool tiny = std::getenv("KIRVO_BENCH_TINY") != nullptr;
    return tiny;
}

// `full` for a real run, `tiny` for the run that only shows it works.
template <class T> T benchSize(T full, T tiny)
{
    return benchTiny() ? tiny : full;
}
