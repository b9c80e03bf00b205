/*
 * Builds the help dialog's HTML from the menu model and the command tables. It holds an
 * introduction, one heading and table per menu popup, one table covering both toolbars, and a
 * fixed list of keys. Stored texts are converted from CP-1252 to UTF-8 first; menu texts also lose
 * their access-key marks, and every text is HTML-escaped before insertion. HelpText is static, so
 * it runs without a window; the constructor calls it once and sets the result into a browser that
 * does not follow links.
 */
#include "host/gui/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/cp1252.h"

namespace {

QString Text(const std::string& stored) {
    return QString::fromStdString(Cp1252ToUtf8(stored));
}

// A menu text without its access-key marks ("&&" stands for one "&").
QString Plain(const std::string& stored) {
    // "&&" is parked as \x01 while the single marks are removed, then put back as one "&". For
    // example, "Save &&As &Copy" becomes "Save &As Copy".
    return Text(stored)
        .replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Both cells are escaped, so names containing "<" or "&" show literally instead of as markup.
QString Row(const QString& name, const QString& what) {
    return QStringLiteral("<tr><td><b>") + name.toHtmlEscaped() + QStringLiteral("</b></td><td>") +
           what.toHtmlEscaped() + QStringLiteral("</td></tr>");
}

// Start/stop commands describe themselves by their state ("Start Web Server" while it is stopped);
// the help gives both texts.
QString WhatItDoes(int id) {
    // For a command tied to a component, the status text is rendered twice: once with every
    // component stopped and once with all running. This gives, for example, "Start Web Server /
    // Stop Web Server", or a single text when the two match. Other commands use a default,
    // all-false state.
    if (ComponentOfCommand(id) >= 0) {
        std::array<bool, kComponentCount> running{};
        const QString start = Text(CommandStatusText(id, running));
        running.fill(true);
        const QString stop = Text(CommandStatusText(id, running));
        return stop == start ? start : start + QStringLiteral(" / ") + stop;
    }
    return Text(CommandStatusText(id, {}));
}

}  // namespace

QString CHelpWindow::HelpText(const CMainFrameMenus& menus) {
    using namespace Command;
    QString html = QStringLiteral(
        "<h2>Vantrell console</h2><p>The log windows show the gateway's events, "
        "newest first. The menus and toolbars start and stop the spoolers and "
        "servers and open the settings; what is offered depends on who is "
        "logged in.</p>");
    for (const MenuPopup& popup : menus.Popups()) {
        // A popup whose own command is not a separator is a single top-level command; it gets a
        // one-row table instead of a list of items.
        if (popup.Command != kSeparator) {
            html += QStringLiteral("<h3>") + Plain(popup.Title).toHtmlEscaped() +
                    QStringLiteral("</h3><table>") + Row(Plain(popup.Title), WhatItDoes(popup.Command)) +
                    QStringLiteral("</table>");
            continue;
        }
        html += QStringLiteral("<h3>") + Plain(popup.Title).toHtmlEscaped() + QStringLiteral("</h3><table>");
        for (const MenuItem& item : popup.Items) {
            // Separators and the plug-ins placeholder get no row. Ids in the plug-in program range
            // get a generic line, because their menu text alone names them.
            if (item.Id == kSeparator || item.Id == kPluginsPlaceholder) {
                continue;
            }
            const bool program = item.Id >= kFirstPluginProgram && item.Id <= kLastPluginProgram;
            html += Row(Plain(item.Text),
                        program ? QStringLiteral("Starts this plug-in program") : WhatItDoes(item.Id));
        }
        html += QStringLiteral("</table>");
    }
    html += QStringLiteral("<h3>Toolbar buttons</h3><table>");
    // Both toolbars share one table and use each command's caption, not its menu text.
    for (const std::vector<int>* bar : {&CMainFrameMenus::MainToolbar(), &CMainFrameMenus::ServerToolbar()}) {
        for (int id : *bar) {
            if (id != kSeparator) {
                html += Row(Text(CommandCaption(id)), WhatItDoes(id));
            }
        }
    }
    // The keys are written out here, not read from actual shortcuts, so they must be kept in step
    // by hand.
    html += QStringLiteral("</table><h3>Keys</h3><table>") + Row(QStringLiteral("Ctrl+N"), WhatItDoes(kNew)) +
            Row(QStringLiteral("F1"), WhatItDoes(kHelpContents)) +
            Row(QStringLiteral("Shift+F1"), WhatItDoes(kContextHelp)) +
            Row(QStringLiteral("Alt+F4"), WhatItDoes(kExit)) + QStringLiteral("</table>");
    return html;
}

CHelpWindow::CHelpWindow(const CMainFrameMenus& menus, QWidget* parent)
    : QDialog(parent), m_pBrowser(new QTextBrowser(this)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setAccessibleName(QString::fromLatin1(kTitle));
    setObjectName(QString::fromLatin1(kTitle));
    setModal(false);
    m_pBrowser->setAccessibleName(QStringLiteral("Help Text"));
    m_pBrowser->setOpenLinks(false);
    // The HTML is built once; menus that change later are not reflected unless the window is made
    // again.
    m_pBrowser->setHtml(HelpText(menus));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pBrowser);
    resize(560, 640);
}
