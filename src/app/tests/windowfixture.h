// A real main window on a fresh store in a temporary program folder, with scripted prompts.
#pragma once

#include <QApplication>
#include <filesystem>
#include <memory>

#include "db.h"
#include "scriptedprompts.h"
#include "storefixture.h"
#include "velumarkdlg.h"

// The working folder for the life of the object, as for a program started there.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(old_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};

class WindowFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        CloseStore();  // the window opens the store itself
    }
    void TearDown() override {
        window.reset();
        StoreFixture::TearDown();
    }
    // Opens the store briefly to prepare rows before the window starts.
    template <typename F>
    void prepare(F&& f) {
        std::string error;
        ASSERT_TRUE(OpenStore(error)) << error;
        f();
        CloseStore();
    }
    CVelumarkDlg& start(const std::string& path) {
        window = std::make_unique<CVelumarkDlg>(path);
        QApplication::processEvents();  // runs the posted same-name request
        return *window;
    }
    // Starts the window shown and active, as a user sees it, so that keys reach it.
    CVelumarkDlg& startActive(const std::string& path) {
        start(path);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        return *window;
    }

    ScriptedPlatform platform;
    std::unique_ptr<CVelumarkDlg> window;
};
