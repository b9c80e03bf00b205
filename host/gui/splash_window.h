// splash_window.h: the picture shown while the host starts: it goes after two seconds, or at once on
// the first key or mouse press anywhere in the application, which it swallows.
#pragma once
#include <QPixmap>
#include <QTimer>
#include <QWidget>

// At most one is shown per process; ShowSplashScreen makes it and it deletes itself when it goes.
// The user-interface thread only.
class CSplashWindow : public QWidget {
public:
    static constexpr int kShowMilliseconds = 2000;

    // Whether a splash may be shown (the command line's switch); on by default.
    static void EnableSplashScreen(bool enable);
    // Shows the splash centred over `parent`'s screen unless one is shown or splashes are off.
    static void ShowSplashScreen(QWidget* parent);
    // Hides and deletes the shown splash, if any.
    static void HideSplashScreen();
    // The splash now shown, nullptr when none.
    static CSplashWindow* Current();
    // Looks first at every message of the application: while a splash is shown, a key or mouse press
    // hides it and is used up (true).
    static bool PreTranslateAppMessage(QEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit CSplashWindow(QWidget* parent);
    ~CSplashWindow() override;

    QPixmap m_Picture;
    QTimer m_Timer;
};
