/*
 * Keeps at most one splash window per process in a file-scope pointer. ShowSplashScreen creates
 * and shows it and starts a single-shot timer. HideSplashScreen, reached from that timer or from
 * the application-wide filter on a key or mouse press, clears the pointer before hiding the window
 * and deferring its deletion. Each splash installs the one shared filter when it is built and
 * removes it when it is destroyed, so presses pass through untouched whenever no splash exists.
 */
#include "host/gui/splash_window.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>

#include "host/gui/console_icons.h"
#include "platform/timing_profile.h"

namespace {

// Read only by ShowSplashScreen, so turning it off does not remove a splash already shown.
bool g_bSplashEnabled = true;
CSplashWindow* g_pSplash = nullptr;

// Gives the splash the first look at every event of the application while it is shown.
class SplashFilter : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return CSplashWindow::PreTranslateAppMessage(event);
    }
};
// Created once and never deleted; every splash installs and removes this same object.
SplashFilter* g_pFilter = nullptr;

}  // namespace

void CSplashWindow::EnableSplashScreen(bool enable) {
    g_bSplashEnabled = enable;
}

void CSplashWindow::ShowSplashScreen(QWidget* parent) {
    if (!g_bSplashEnabled || g_pSplash != nullptr) {
        return;
    }
    auto* splash = new CSplashWindow(parent);
    g_pSplash = splash;
    splash->show();
    splash->repaint();
    // The display time runs from here: showing may run the event loop, which must not find the
    // splash's time already over.
    splash->m_Timer.start(static_cast<int>(Timing(Milliseconds(kShowMilliseconds)).count()));
}

void CSplashWindow::HideSplashScreen() {
    if (g_pSplash == nullptr) {
        return;
    }
    CSplashWindow* splash = g_pSplash;
    // Cleared before hiding, so events delivered during hide() find no splash and cannot hide it a
    // second time.
    g_pSplash = nullptr;
    splash->hide();
    // Deletion is deferred because this can run inside the splash's own timer signal or the
    // filter's dispatch; the object stays valid for the parent lookup below.
    splash->deleteLater();
    if (QWidget* main = splash->parentWidget()) {
        main->update();
    }
}

CSplashWindow* CSplashWindow::Current() {
    return g_pSplash;
}

// Returns true only for presses while a splash is shown, so the filter swallows the press that
// dismisses it.
bool CSplashWindow::PreTranslateAppMessage(QEvent* event) {
    if (g_pSplash == nullptr || event == nullptr) {
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            HideSplashScreen();
            return true;
        default:
            return false;
    }
}

CSplashWindow::CSplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_Picture(SplashPicture()) {
    setObjectName(QStringLiteral("Vantrell Splash"));
    setAccessibleName(QStringLiteral("Vantrell"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The pixmap's size is in device pixels; for example, an 800x600 pixmap at ratio 2 gives a
    // 400x300 widget.
    setFixedSize(m_Picture.size() / m_Picture.devicePixelRatio());
    const QScreen* screen = parent != nullptr && parent->screen() != nullptr
                                ? parent->screen()
                                : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        move(screen->geometry().center() - rect().center());
    }
    m_Timer.setSingleShot(true);
    // Going through HideSplashScreen also clears the shared pointer.
    QObject::connect(&m_Timer, &QTimer::timeout, [] { HideSplashScreen(); });
    if (g_pFilter == nullptr) {
        g_pFilter = new SplashFilter();
    }
    qApp->installEventFilter(g_pFilter);
}

CSplashWindow::~CSplashWindow() {
    qApp->removeEventFilter(g_pFilter);
    // After HideSplashScreen the pointer is already null, so this check only matters for deletion
    // by other routes.
    if (g_pSplash == this) {
        g_pSplash = nullptr;
    }
}

void CSplashWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_Picture);
}
