#include "host/gui/key_indicators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

namespace {

constexpr const char* kPaneTexts[CKeyIndicators::kLockCount] = {"CAP", "NUM", "SCRL"};

// X11 modifier bits: Lock is Caps Lock; Num Lock sits on Mod2 on every common keymap.
constexpr quint32 kX11LockMask = 0x02;
constexpr quint32 kX11NumLockMask = 0x10;

int LockOfKey(int key) {
    switch (key) {
        case Qt::Key_CapsLock:
            return CKeyIndicators::kCapsLock;
        case Qt::Key_NumLock:
            return CKeyIndicators::kNumLock;
        case Qt::Key_ScrollLock:
            return CKeyIndicators::kScrollLock;
        default:
            return -1;
    }
}

}  // namespace

CKeyIndicators::CKeyIndicators(QStatusBar* bar, QObject* parent)
    : QObject(parent), m_bNativeState(QGuiApplication::platformName() == QStringLiteral("xcb")) {
    for (int lock = 0; lock < kLockCount; ++lock) {
        auto* pane = new QLabel(bar);
        pane->setAccessibleName(QString::fromLatin1(kPaneTexts[lock]));
        pane->setObjectName(QString::fromLatin1(kPaneTexts[lock]));
        pane->setAlignment(Qt::AlignCenter);
        // The pane keeps its width while its text comes and goes.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        bar->addPermanentWidget(pane);
        m_Panes[static_cast<std::size_t>(lock)] = pane;
        SetState(static_cast<Lock>(lock), false);
    }
    qApp->installEventFilter(this);
}

CKeyIndicators::~CKeyIndicators() {
    qApp->removeEventFilter(this);
}

void CKeyIndicators::SetState(Lock lock, bool on) {
    m_On.at(lock) = on;
    QLabel* pane = m_Panes.at(lock);
    // As the classic indicator panes: the name while the lock is on, empty while it is off.
    pane->setText(on ? QString::fromLatin1(kPaneTexts[lock]) : QString());
    pane->setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
}

bool CKeyIndicators::eventFilter(QObject* watched, QEvent* event) {
    // A key event reaches the application's filter once for its window and again for each widget it
    // passes through; the window's turn comes first and only once.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->isAutoRepeat()) {
        return false;
    }
    const int lock = LockOfKey(key->key());
    if (m_bNativeState) {
        // The state is the one before this key: a lock key turns its own bit over.
        const quint32 state = key->nativeModifiers();
        const bool caps = (state & kX11LockMask) != 0;
        const bool num = (state & kX11NumLockMask) != 0;
        SetState(kCapsLock, lock == kCapsLock ? !caps : caps);
        SetState(kNumLock, lock == kNumLock ? !num : num);
        if (lock == kScrollLock) {
            SetState(kScrollLock, !IsOn(kScrollLock));
        }
        return false;
    }
    if (lock >= 0) {
        SetState(static_cast<Lock>(lock), !IsOn(static_cast<Lock>(lock)));
    }
    return false;
}
