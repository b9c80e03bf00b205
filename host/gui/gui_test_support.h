// gui_test_support.h: what the window tests share (header only): one offscreen QApplication per test
// program, waiting on the event loop for a condition, and screenshots written into the build tree.
#pragma once
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <string>

#ifndef VANTRELL_SCREENSHOT_DIR
#error "window tests need VANTRELL_SCREENSHOT_DIR"
#endif

// The program's application object, made on first use on the offscreen platform, never deleted.
inline QApplication& GuiApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "host_gui_tests";
        static char* argv[] = {name, nullptr};
        auto* application = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return application;
    }();
    return *app;
}

// Runs the event loop until `done` holds or about three seconds passed; whether it holds.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limit_ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Renders the widget into "<build>/screenshots/<name>.png"; the file's path, "" when it failed.
inline std::string SaveScreenshot(QWidget& widget, const std::string& name) {
    QDir().mkpath(QStringLiteral(VANTRELL_SCREENSHOT_DIR));
    const QString path =
        QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
    return widget.grab().save(path, "PNG") ? path.toStdString() : std::string();
}
