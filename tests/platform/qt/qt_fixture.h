#pragma once
// One QApplication for the whole test program (offscreen platform) and a fresh set of
// Qt backends per test; the test's controls go before the backends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_peers.h"
#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "qt_peers_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);   // lives to the end of the program
    return *app;
}

class QtTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        backends_ = std::make_unique<QtBackends>();
        SetUiBackend(&recorder);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 870, 500);
        form->SetFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText});
    }
    void TearDown() override {
        form.reset();
        SetUiBackend(&backends_->ui);
        backends_.reset();
    }

    template <class T>
    static T* W(const TControl& c) {
        return dynamic_cast<T*>(PeerWidget(c));
    }
    // What the widget looks like now, painted as the screen would.
    static QImage Grab(QWidget* w) {
        QCoreApplication::processEvents();
        return w->grab().toImage();
    }

    RecordingUiBackend recorder;
    std::unique_ptr<TForm> form;

private:
    std::unique_ptr<QtBackends> backends_;
};
