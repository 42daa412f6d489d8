// A real main window on a fresh store in a temporary program folder, with scripted prompts.
#pragma once

#include <QApplication>
#include <memory>

#include "db.h"
#include "scriptedprompts.h"
#include "storefixture.h"
#include "velumarkdlg.h"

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

    ScriptedPlatform platform;
    std::unique_ptr<CVelumarkDlg> window;
};
