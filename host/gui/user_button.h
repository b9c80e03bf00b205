// user_button.h: the console dialogs' button that takes the keyboard focus when the mouse moves over
// it, remembering who had it, so that moving back onto the dialog gives the focus back.
#pragma once
#include <QPointer>
#include <QPushButton>

// Owned by its dialog; the user-interface thread only.
class CUserButton : public QPushButton {
public:
    explicit CUserButton(const QString& caption, QWidget* parent = nullptr);

    // The window that had the focus before a CUserButton took it; nullptr when none.
    static QWidget* RememberedFocus();
    // The dialog side: on a mouse move over the dialog itself, the remembered window (if it still
    // exists) gets the focus back; it is forgotten either way.
    static void RestoreFocus();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void TakeFocus();
};
