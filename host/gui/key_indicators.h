// key_indicators.h: the status bar's CAP, NUM and SCRL panes, kept in step with the keyboard's lock
// keys. Qt tells no lock state, so the panes follow the key presses the application sees; on X11 each
// key event also carries the keyboard's Caps Lock and Num Lock state, which corrects them.
#pragma once
#include <QObject>

#include <array>

class QLabel;
class QStatusBar;

// Owned by the main window (Qt parent); the user-interface thread only. Adds its three panes to the
// status bar (which owns them) and watches every key event of the application while it lives.
class CKeyIndicators : public QObject {
public:
    enum Lock { kCapsLock, kNumLock, kScrollLock, kLockCount };

    CKeyIndicators(QStatusBar* bar, QObject* parent);
    ~CKeyIndicators() override;
    CKeyIndicators(const CKeyIndicators&) = delete;
    CKeyIndicators& operator=(const CKeyIndicators&) = delete;

    bool IsOn(Lock lock) const { return m_On.at(lock); }
    QLabel* Pane(Lock lock) const { return m_Panes.at(lock); }
    // Sets one lock's state and shows it.
    void SetState(Lock lock, bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<bool, kLockCount> m_On{};
    std::array<QLabel*, kLockCount> m_Panes{};
    bool m_bNativeState;  // key events carry the X11 modifier state
};
