#include "host/gui/user_button.h"

#include <QApplication>

namespace {
QPointer<QWidget> g_RememberedFocus;  // gone by itself when the window is deleted
}

CUserButton::CUserButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setMouseTracking(true);
    setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    setObjectName(accessibleName());
    g_RememberedFocus = nullptr;
}

QWidget* CUserButton::RememberedFocus() {
    return g_RememberedFocus.data();
}

void CUserButton::RestoreFocus() {
    if (QWidget* window = g_RememberedFocus.data()) {
        window->setFocus(Qt::MouseFocusReason);
    }
    g_RememberedFocus = nullptr;
}

void CUserButton::TakeFocus() {
    QWidget* previous = QApplication::focusWidget();
    if (previous == this) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (previous != nullptr && previous->isVisible()) {
        // Moving from one such button to the next keeps the window that had the focus before both.
        if (dynamic_cast<CUserButton*>(previous) == nullptr) {
            g_RememberedFocus = previous;
        }
    } else {
        g_RememberedFocus = nullptr;
    }
}

void CUserButton::mouseMoveEvent(QMouseEvent* event) {
    TakeFocus();
    QPushButton::mouseMoveEvent(event);
}

void CUserButton::enterEvent(QEnterEvent* event) {
    TakeFocus();
    QPushButton::enterEvent(event);
}
