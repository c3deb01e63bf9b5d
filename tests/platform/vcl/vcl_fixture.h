#pragma once
// A fresh application state per test: a recording UI backend, no error handler of the
// test's own, and no windows left behind.
#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "platform/vcl/ui_backend.h"

class VclTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiBackend(&ui);
        Application().OnException = nullptr;
        Application().SetTitle("vcltest");
    }
    void TearDown() override {
        Application().DestroyComponents();
        Application().OnException = nullptr;
        Application().OnIdle = nullptr;
        SetUiBackend(nullptr);
    }
    RecordingUiBackend ui;
};
