// The benchmarks run with an offscreen QApplication, so widget models can be measured too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <sqlite3.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
