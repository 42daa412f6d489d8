// The benchmarks run with an offscreen QApplication, so widget models can be measured too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

#include "prompts.h"

namespace {

// A page that would show a message box (no store, a failed search) ends the run with its text
// instead of waiting for a click nobody makes.
class FailingPrompts final : public Prompts {
public:
    PromptAnswer Message(QWidget*, const QString& text, const QString& caption, PromptIcon, PromptButtons) override {
        std::fprintf(stderr, "message box in a benchmark: %s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        std::_Exit(1);
    }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&, bool) override { return {}; }
    QString BrowseFolder(QWidget*, const QString&, const QString&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QApplication app(argc, argv);
    installPrompts(std::make_unique<FailingPrompts>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
