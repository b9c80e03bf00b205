/*
 * Builds and runs the console main window. It holds a tabbed work area of log windows, a menu bar,
 * main and server toolbars, and a status bar with the login label and key indicators. Every
 * command is one QAction in m_Actions, keyed by id and made once in BuildActions. The menu bar and
 * toolbars only reference those actions, which is why they must be built after it. Every trigger
 * goes to RunCommand, which dispatches in order: component toggles, log slots, plug-in programs,
 * fixed commands, then the console-dialog map. Login results rebuild the menus and refresh the
 * visibility, tooltips and the status-bar label.
 */
#include "host/gui/main_frame.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QWhatsThis>

#include "host/console/config_sheet_pages.h"
#include "host/console/console_managers.h"
#include "host/core/database_connection.h"
#include "host/core/host_log.h"
#include "host/core/host_programs.h"
#include "host/core/login_state.h"
#include "host/core/service_manager.h"
#include "host/gui/console_icons.h"
#include "platform/cp1252.h"

namespace {

// Menu texts and other core strings are cp1252; they are turned into UTF-8 before Qt reads them.
QString ToQString(const std::string& text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

// Strips mnemonic ampersands but keeps an escaped one: "&&" is first parked as \x01, every
// remaining '&' is removed, then \x01 goes back to '&'. So "S&MS Services" gives "SMS Services"
// and "Servers && Spoolers" gives "Servers & Spoolers".
QString Plain(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

constexpr const char* kNotAvailable = "This console dialog is not part of this installation.";

}  // namespace

// The order is required: BuildMenuBar and BuildToolBars look actions up by id, so BuildActions
// must run first. RefreshRunningState then overwrites the tips and icons of the start/stop
// actions. The console managers receive a context factory rather than a context, so each dialog
// gets fresh database and parent pointers when it opens.
CMainFrame::CMainFrame(CMainFrameController& controller) : m_Controller(controller) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setAccessibleName(QStringLiteral("Vantrell"));
    setObjectName(QStringLiteral("Vantrell Main Window"));
    setWindowIcon(CommandIcon(Command::kViewAllLog));
    m_pWorkArea = new QMdiArea(this);
    m_pWorkArea->setObjectName(QStringLiteral("Log Windows"));
    m_pWorkArea->setAccessibleName(QStringLiteral("Log Windows"));
    m_pWorkArea->setViewMode(QMdiArea::TabbedView);
    m_pWorkArea->setDocumentMode(true);
    m_pWorkArea->setTabsClosable(false);
    m_pWorkArea->setTabsMovable(false);
    // Tabs can be neither closed nor moved, and activation follows creation order, so the tab
    // order stays the log-type order set in CreateLogViews.
    m_pWorkArea->setActivationOrder(QMdiArea::CreationOrder);
    setCentralWidget(m_pWorkArea);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    BuildActions();
    BuildMenuBar();
    BuildToolBars();
    BuildStatusBar();
    RefreshRunningState();
    InstallConsoleManagers(m_ConsoleCommands, [this] { return MakeConsoleContext(); });
    // The settings commands show the configuration sheet with the pages of their topic, modal.
    for (int id : {Command::kSystemProperties, Command::kServersAndSpoolers, Command::kFilterProperties,
                   Command::kEditProperties}) {
        // This replaces any entry InstallConsoleManagers put under these ids, so the settings
        // commands always open the configuration sheet.
        m_ConsoleCommands[id] = [this, id] { ShowConfigSheet(id); };
    }
}

// Database is filled in only when the controller has a service manager and that manager has a
// database; otherwise it keeps its default. The restart callbacks capture this frame, so a context
// must not be used after the frame is gone.
ConsoleContext CMainFrame::MakeConsoleContext() {
    ConsoleContext context;
    CServiceManager* services = m_Controller.Services();
    if (services != nullptr && services->Database() != nullptr) {
        context.Database = &services->Database()->Connection();
    }
    context.Parent = this;
    context.RestartSpooler = [this](const std::string& name) { m_Controller.OnRestartSpooler(name); };
    context.RestartServer = [this](const std::string& name) { m_Controller.OnRestartServer(name); };
    return context;
}

void CMainFrame::ShowConfigSheet(int command) {
    // The properties command replays the settings command shown last; m_nLastSheetCommand starts
    // at 0, so before any settings command MakeConfigSheet gets no topic.
    if (command == Command::kEditProperties) {
        command = m_nLastSheetCommand;
    }
    std::unique_ptr<CConfigSheet> sheet = MakeConfigSheet(command, nullptr, this, MakeConsoleContext());
    if (!sheet) {
        // A sheet without pages cannot be shown.
        statusBar()->showMessage(QStringLiteral("No configuration pages were opened yet."), 4000);
        return;
    }
    // The command is remembered only once its sheet exists, so a request that gives no pages
    // leaves the previous topic in place.
    m_nLastSheetCommand = command;
    // m_pOpenSheet is non-null only while exec runs its modal loop, which is when OpenSheet() can
    // observe the sheet. The unique_ptr destroys the sheet when this function returns.
    m_pOpenSheet = sheet.get();
    sheet->exec();
    m_pOpenSheet = nullptr;
}

CMainFrame::~CMainFrame() = default;

// Returns nullptr for an id with no action. Callers in this file dereference the result directly
// for fixed ids, which relies on BuildActions having made those ids.
QAction* CMainFrame::Action(int id) {
    const auto found = m_Actions.find(id);
    return found != m_Actions.end() ? found->second : nullptr;
}

void CMainFrame::BuildActions() {
    // The action's data holds its id, and its object name and icon text are the caption without
    // mnemonics. A repeated id replaces the map entry.
    const auto add = [this](int id, const QString& text) {
        auto* action = new QAction(text, this);
        action->setObjectName(Plain(text));
        action->setData(id);
        action->setIconText(Plain(text));
        QObject::connect(action, &QAction::triggered, [this, id] { RunCommand(id); });
        m_Actions[id] = action;
        return action;
    };
    for (const MenuPopup& popup : m_Menus.Popups()) {
        for (const MenuItem& item : popup.Items) {
            // An id already present keeps its first action and text, so an item listed in several
            // popups shares one action.
            if (item.Id != Command::kSeparator && !Action(item.Id)) {
                add(item.Id, ToQString(item.Text));
            }
        }
        // A popup whose Command is not a separator is a command placed directly on the menu bar,
        // so it gets an action titled like the popup.
        if (popup.Command != Command::kSeparator) {
            add(popup.Command, ToQString(popup.Title));
        }
    }
    // These commands appear on toolbars but in no popup, so their actions take the caption text.
    for (int id : {Command::kViewMulticastLog, Command::kPropertiesDropDown, Command::kLoginLogout,
                   Command::kStartStopMailPollScheduler, Command::kStartStopServiceRequestSpoolerToolbar}) {
        add(id, QString::fromStdString(CommandCaption(id)));
    }
    for (auto& [id, action] : m_Actions) {
        const QIcon icon = CommandIcon(id);
        if (!icon.isNull()) {
            action->setIcon(icon);
        }
        const QString caption = QString::fromStdString(CommandCaption(id));
        // When a command has no caption, its mnemonic-free icon text becomes the tooltip.
        action->setToolTip(caption.isEmpty() ? action->iconText() : caption);
        action->setStatusTip(StatusText(id));
    }
    Action(Command::kExit)->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // The keys without a menu item: New (a further set of log windows), help and context help.
    for (const auto& [id, key] : {std::pair{Command::kNew, QKeySequence(QKeySequence::New)},
                                  std::pair{Command::kHelpContents, QKeySequence(Qt::Key_F1)},
                                  std::pair{Command::kContextHelp, QKeySequence(Qt::SHIFT | Qt::Key_F1)}}) {
        // These actions are added to the window itself with a window-wide context; Qt fires a
        // shortcut only for an action that sits in some widget, and none of these is on a menu or
        // toolbar.
        QAction* action = add(id, QString::fromStdString(CommandCaption(id)));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setStatusTip(StatusText(id));
        addAction(action);
    }
    // This runs last so that What's This shows the final status tip of every action, including the
    // three key-only ones added just above.
    for (auto& [id, action] : m_Actions) {
        action->setWhatsThis(action->statusTip());
    }
}

// Called at construction and again on every login result. The bar is cleared and rebuilt in
// Popups() order; each popup's position in that order is its slot in m_Popups, which
// Popup(position) reads back.
void CMainFrame::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    bar->setAccessibleName(QStringLiteral("Menu Bar"));
    int position = 0;
    for (const MenuPopup& popup : m_Menus.Popups()) {
        const auto slot = static_cast<std::size_t>(position);
        if (popup.Command != Command::kSeparator) {
            QAction* action = Action(popup.Command);
            bar->addAction(action);
            action->setEnabled(popup.Enabled);
            // A bar-level command has no menu, so its slot is null; Popup() for that position then
            // returns nullptr.
            m_Popups[slot] = nullptr;
        } else {
            QMenu* menu = m_Popups[slot];
            if (menu == nullptr) {
                menu = new QMenu(ToQString(popup.Title), this);
                m_Popups[slot] = menu;
            }
            // The QMenu object is reused across rebuilds. clear() deletes the actions the menu
            // itself owns, so plug-in entries are made anew each time, while the shared actions
            // owned by the frame survive.
            menu->clear();
            menu->setTitle(ToQString(popup.Title));
            menu->setAccessibleName(Plain(menu->title()));
            menu->setObjectName(Plain(menu->title()) + " Menu");
            for (const MenuItem& item : popup.Items) {
                if (item.Id == Command::kSeparator) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = Action(item.Id);
                // A plug-in action is parented to the menu, so the next clear() removes it. The
                // placeholder is left unconnected and does nothing when chosen.
                if (action == nullptr) {  // a plug-in program or the placeholder
                    action = new QAction(ToQString(item.Text), menu);
                    action->setObjectName(Plain(action->text()));
                    const int id = item.Id;
                    if (id != Command::kPluginsPlaceholder) {
                        QObject::connect(action, &QAction::triggered, [this, id] { RunCommand(id); });
                        action->setStatusTip(QStringLiteral("Start the plug-in program ") +
                                             Plain(action->text()));
                    }
                } else {
                    // A shared action takes this popup's item text, so the menu shows the wording
                    // its table gives.
                    action->setText(ToQString(item.Text));
                }
                menu->addAction(action);
            }
            bar->addMenu(menu);
            // Whether a menu can be opened for the current role is set on its menu action, not on
            // the items.
            menu->menuAction()->setEnabled(popup.Enabled);
        }
        ++position;
    }
}

void CMainFrame::BuildToolBars() {
    m_pMainToolBar = new QToolBar(QStringLiteral("Main Toolbar"), this);
    m_pMainToolBar->setObjectName(QStringLiteral("Main Toolbar"));
    m_pMainToolBar->setAccessibleName(QStringLiteral("Main Toolbar"));
    m_pMainToolBar->setIconSize(QSize(22, 22));
    m_pMainToolBar->setMovable(true);
    m_pServerToolBar = new QToolBar(QStringLiteral("Server Toolbar"), this);
    m_pServerToolBar->setObjectName(QStringLiteral("Server Toolbar"));
    m_pServerToolBar->setAccessibleName(QStringLiteral("Server Toolbar"));
    m_pServerToolBar->setIconSize(QSize(26, 26));
    m_pServerToolBar->setOrientation(Qt::Vertical);
    // Both toolbars are filled from the static id lists in CMainFrameMenus; every non-separator id
    // must already have an action.
    for (const auto& [bar, ids] : {std::pair{m_pMainToolBar, &CMainFrameMenus::MainToolbar()},
                                   std::pair{m_pServerToolBar, &CMainFrameMenus::ServerToolbar()}}) {
        for (int id : *ids) {
            if (id == Command::kSeparator) {
                bar->addSeparator();
            } else {
                bar->addAction(Action(id));
                // The button that Qt made for the action takes the caption as its accessible and
                // object name, so assistive tools and tests can name each button.
                if (QWidget* button = bar->widgetForAction(Action(id))) {
                    button->setAccessibleName(QString::fromStdString(CommandCaption(id)));
                    button->setObjectName(QString::fromStdString(CommandCaption(id)));
                }
            }
        }
    }
    addToolBar(Qt::TopToolBarArea, m_pMainToolBar);
    addToolBar(Qt::RightToolBarArea, m_pServerToolBar);
}

// The login label sets only an accessible description, so its accessible name stays the visible
// text, such as "User: clerk". The key indicators are created over this same bar.
void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setAccessibleName(QStringLiteral("Status Bar"));
    bar->setObjectName(QStringLiteral("Status Bar"));
    m_pLoginLabel = new QLabel(this);
    m_pLoginLabel->setAccessibleDescription(QStringLiteral("Login"));  // the name is the text shown
    m_pLoginLabel->setObjectName(QStringLiteral("Login"));
    m_pLoginLabel->setContentsMargins(8, 0, 8, 0);
    bar->addPermanentWidget(m_pLoginLabel);
    m_pIndicators = new CKeyIndicators(bar, this);
    bar->showMessage(QStringLiteral("Ready"));
    m_pLoginLabel->setText(QStringLiteral("Not logged in"));
}

void CMainFrame::ActivateLog(int slot) {
    // at() throws for a slot outside the array; a slot whose frame is still null, before
    // CreateLogViews, is ignored.
    if (CChildFrame* frame = m_LogFrames.at(static_cast<std::size_t>(slot))) {
        m_pWorkArea->setActiveSubWindow(frame);
    }
}

// Returns false only when the controller has no logs. Each call makes one full set, one frame per
// log type, and replaces m_LogFrames, so slot lookups always reach the newest set; older frames
// remain as tabs.
bool CMainFrame::CreateLogViews() {
    CLogWindows* logs = m_Controller.LogWindows();
    if (logs == nullptr) {
        return false;
    }
    // The set count drives the tab suffix: the first set has none, the second gets " (2)", as in
    // "All Log (2)".
    ++m_nLogSets;
    // Later sets carry their number, so the tabs of two sets can be told apart.
    const QString suffix = m_nLogSets > 1 ? QStringLiteral(" (%1)").arg(m_nLogSets) : QString();
    using namespace Command;
    constexpr int kViewCommands[kLogTypeCount] = {kViewAllLog,          kViewMailLog, kViewWebLog,
                                                  kViewNotificationLog, kViewSmsLog,  kViewErrorLog,
                                                  kViewMulticastLog};
    for (int type = 0; type < kLogTypeCount; ++type) {
        auto* frame = new CChildFrame(logs->Model(type), LogCaption(type) + suffix);
        frame->setWindowIcon(CommandIcon(kViewCommands[type]));
        m_pWorkArea->addSubWindow(frame);
        frame->show();
        m_LogFrames[static_cast<std::size_t>(type)] = frame;
    }
    // QMdiArea creates its tab bar internally in tabbed view, so the bar is looked up as a child
    // to set its name and tab style.
    if (auto* tabs = m_pWorkArea->findChild<QTabBar*>()) {
        tabs->setAccessibleName(QStringLiteral("Log Windows"));
        tabs->setExpanding(false);
        tabs->setDrawBase(true);
    }
    m_pWorkArea->setActiveSubWindow(m_LogFrames[0]);
    setWindowTitle(QString::fromLatin1(kTitle));
    return true;
}

void CMainFrame::NewLogSet() {
    CLogWindows* logs = m_Controller.LogWindows();
    if (logs == nullptr) {
        return;  // before start-up made the first set
    }
    // The controller's logs move to a new set before the views are made, so the new frames show
    // the fresh models.
    logs->NewSet();
    if (!CreateLogViews()) {
        HostMessageBox("Low in Memory. Please close some programs and restart server again.");
    }
}

void CMainFrame::ShowHelp() {
    // m_pHelp is a QPointer, so it reads null again if the help window was deleted. A window that
    // still exists only gets its text rebuilt from the current menus, which may have changed since
    // a login.
    if (m_pHelp == nullptr) {
        m_pHelp = new CHelpWindow(m_Menus, this);
    } else {
        m_pHelp->Browser()->setHtml(CHelpWindow::HelpText(m_Menus));
    }
    m_pHelp->show();
    m_pHelp->raise();
    m_pHelp->activateWindow();
}

// The plug-in program list is read at this moment, so programs added since the last login appear.
// BuildMenuBar has to come after ApplyLoginResult, because it reads the enabled state and items
// that call sets.
void CMainFrame::OnLoginResult(std::int32_t role) {
    m_Menus.ApplyLoginResult(role, ReadPluginPrograms());
    BuildMenuBar();
    Action(Command::kMulticastUsers)->setVisible(m_Menus.IsMainButtonVisible(Command::kMulticastUsers));
    Action(Command::kPropertiesDropDown)
        ->setVisible(m_Menus.IsMainButtonVisible(Command::kPropertiesDropDown));
    m_pServerToolBar->setVisible(m_Menus.IsServerToolbarVisible());
    RefreshRunningState();
    // A non-nobody role shows "User: " or "Administrator: " before the controller's login text;
    // for example, kLoginUser with "clerk" gives "User: clerk".
    const std::string& who = m_Controller.LoginText();
    if (role == kLoginNobody) {
        m_pLoginLabel->setText(QStringLiteral("Not logged in"));
    } else {
        m_pLoginLabel->setText(
            (role == kLoginUser ? QStringLiteral("User: ") : QStringLiteral("Administrator: ")) +
            ToQString(who));
    }
    Action(Command::kLoginLogout)
        ->setToolTip(role == kLoginNobody ? QStringLiteral("Login") : QStringLiteral("Logout"));
    update();
}

// The text depends on the controller's running flags, so the same start/stop command reads "Start
// ..." or "Stop ..." as its component changes.
QString CMainFrame::StatusText(int id) const {
    return QString::fromStdString(CommandStatusText(id, m_Controller.RunningFlags()));
}

// Only commands that ComponentOfCommand maps to a component (a value of 0 or more) are touched.
// Each one gets its icon from the running flag and a tooltip ending in " (running)" or "
// (stopped)".
void CMainFrame::RefreshRunningState() {
    for (auto& [id, action] : m_Actions) {
        const int component = ComponentOfCommand(id);
        if (component < 0) {
            continue;
        }
        const bool running = m_Controller.RunningFlag(component);
        action->setStatusTip(StatusText(id));
        action->setWhatsThis(StatusText(id));
        action->setIcon(CommandIcon(id, running));
        const QString caption = QString::fromStdString(CommandCaption(id));
        action->setToolTip(caption + (running ? QStringLiteral(" (running)") : QStringLiteral(" (stopped)")));
    }
}

void CMainFrame::DropPropertiesDown() {
    QMenu* properties = Popup(MenuPosition::kProperties);
    QWidget* button = m_pMainToolBar->widgetForAction(Action(Command::kPropertiesDropDown));
    // The Properties slot is null when that position is a bar-level command, and the button is
    // null when the action is not on the main toolbar; either way, nothing pops up.
    if (properties == nullptr || button == nullptr) {
        return;
    }
    // The menu opens just below the toolbar button, in global screen coordinates.
    properties->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Dispatch order: component start/stop toggles first, then log-view commands, then the plug-in
// program id range, then the fixed commands. Anything left goes to m_ConsoleCommands.
void CMainFrame::RunCommand(int id) {
    const int component = ComponentOfCommand(id);
    if (component >= 0) {
        m_Controller.ToggleComponent(component);
        RefreshRunningState();
        // Right after the toggle, the status text already reflects the new running state, and it
        // shows for 4000 ms.
        statusBar()->showMessage(StatusText(id), 4000);
        return;
    }
    const int slot = LogSlotOfCommand(id);
    if (slot >= 0) {
        ActivateLog(slot);
        return;
    }
    if (id >= Command::kFirstPluginProgram && id <= Command::kLastPluginProgram) {
        StartPluginProgram(id);
        return;
    }
    switch (id) {
        case Command::kPropertiesDropDown:
            DropPropertiesDown();
            return;
        case Command::kLoginLogout:
            // The login/logout command does nothing until the application object has installed
            // m_LoginLogout.
            if (m_LoginLogout) {
                m_LoginLogout();
            }
            return;
        case Command::kExit:
            // close() passes through closeEvent, so Exit is refused exactly like the window's
            // close button.
            close();
            return;
        case Command::kAbout:
            QMessageBox::about(this, QStringLiteral("About Vantrell"),
                               QStringLiteral("<b>Vantrell</b><br>The Mobile Application Solution<br><br>"
                                              "SMS gateway server by Dunmarrow."));
            return;
        case Command::kUserRegistration:
            StartUserRegistration();
            return;
        case Command::kConfigWizard:
            if (!RunWizard("Config")) {
                HostMessageBox("Unable to execute Configuration Wizard");
            }
            return;
        case Command::kHandlerWizard:
            if (!RunWizard("Handler")) {
                HostMessageBox("Unable to execute Handler Wizard");
            }
            return;
        case Command::kReloadSubscribers:
            if (CServiceManager* services = m_Controller.Services()) {
                services->ReloadSubscribers();
            }
            return;
        case Command::kNew:
            NewLogSet();
            return;
        case Command::kHelpContents:
        case Command::kHelpFinder:
        case Command::kDefaultHelp:
            ShowHelp();
            return;
        case Command::kContextHelp:
            QWhatsThis::enterWhatsThisMode();
            return;
        case Command::kUserGuide:
        case Command::kPluginsPlaceholder:
            return;
        default:
            break;
    }
    const auto console = m_ConsoleCommands.find(id);
    // An id that is present but mapped to an empty function counts as unavailable, the same as a
    // missing id.
    if (console != m_ConsoleCommands.end() && console->second) {
        console->second();
    } else {
        HostMessageBox(kNotAvailable, "Vantrell Message");
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The controller's OnClose decides; a refusal keeps the window open and tells the user why for
    // 4000 ms.
    if (!m_Controller.OnClose()) {
        event->ignore();
        statusBar()->showMessage(QStringLiteral("Log in to stop the gateway."), 4000);
        return;
    }
    event->accept();
}
