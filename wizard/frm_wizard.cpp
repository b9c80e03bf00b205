/*
 * Builds and drives the gateway's configuration wizard, a fixed-size Qt dialog with nine steps
 * stacked one above the other and a row of navigation buttons. The navigation object m_Nav decides
 * what each button or link does. Press and the link handlers pass its NavResult to Apply, which
 * shows the step, moves values between controls, and then copies each button's caption, enabled
 * and visible state into the bar through SyncNavBar. The field handlers tell m_Nav when step one
 * is complete, a port is chosen or a search found a number. At Finish, the values are taken from
 * the summary labels and controls, the port is mapped, and everything goes through
 * FinishConfiguration to a ConfigWriter, whose result decides the exit code. WizardEnvironment
 * supplies the port list, the port mapping, the writer and the prompts, so other ones can be put
 * in their place.
 */
#include "wizard/frm_wizard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/cp1252.h"
#include "platform/instance_home.h"
#include "wizard/ini_file.h"
#include "wizard/port_list.h"
#include "wizard/vantrellwiz.h"
#include "wizard/wizard_finish.h"

namespace {

// Used as the window title and as the title of every prompt; Apply sets it again each time a step
// is shown.
const QString kTitle = QStringLiteral("Vantrell Configuration Wizard");
// Every step frame has this size, so the dialog keeps the same size from step to step.
constexpr int kStepWidth = 520;
constexpr int kStepHeight = 350;

// The prompts used when the environment brings none. Each box is modal and is answered before the
// call returns, and Ask is true only for Yes.
class MessageBoxPrompts : public WizardPrompts {
public:
    bool Ask(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setAccessibleName(title);
        return box.exec() == QMessageBox::Yes;
    }
    void Inform(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.setAccessibleName(title);
        box.exec();
    }
};

// Drops the '&' that marks a keyboard shortcut, so "< &Back" gives the accessible name "< Back".
QString Plain(const QString& caption) {
    return QString(caption).remove(QLatin1Char('&'));
}

// The system's texts are Windows-1252 bytes (smsc.ini, the registry); the widgets hold Unicode.
QString Q(const std::string& text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

// Every value that leaves the widgets for the smsc.ini search, the port mapping or the writer goes
// through here, so the system receives Windows-1252 bytes.
std::string S(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The name is trimmed because several captions end in blanks.
    label->setAccessibleName(text.trimmed());
    return label;
}

// A link label: a caption that acts when clicked.
QLabel* Link(const QString& caption, const QString& name, QWidget* parent) {
    // The caption is HTML-escaped, so ">>" in "Advanced>>" shows as text. The "#" target only
    // makes linkActivated fire, and the focus policy and keyboard flag let Tab reach the link so
    // the keyboard can activate it.
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(caption.toHtmlEscaped()), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(caption);
    return label;
}

QPushButton* Button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(Plain(caption));
    // Without auto-default, a push button that takes the focus does not become the dialog's
    // default, so Enter in a field does not press Search, Add or a navigation button.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(const QString& name, const QString& accessible, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(accessible);
    return edit;
}

QComboBox* DropDown(const QString& name, const QString& accessible, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    return box;
}

QComboBox* Choices(const QString& name, const QString& accessible, const std::vector<std::string>& items,
                   QWidget* parent) {
    // The items come from the system in Windows-1252 and are converted like every other text
    // shown.
    QComboBox* box = DropDown(name, accessible, parent);
    for (const std::string& item : items) {
        box->addItem(Q(item));
    }
    return box;
}

// A form of captions in column 0 and their fields in column 1, spaced alike on every step.
QGridLayout* FormGrid() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    return grid;
}

// A caption in column 0 of `row` and beside it the field `make` creates, named `name` and, for a
// screen reader, after the caption.
template <typename Field>
Field* FieldRow(QGridLayout* grid, int row, const QString& caption, const QString& name,
                Field* (*make)(const QString&, const QString&, QWidget*), QWidget* parent) {
    // `make` is Edit or DropDown. The caption is given to it as the accessible name, so a reader
    // names the field after its caption.
    grid->addWidget(new QLabel(caption, parent), row, 0);
    Field* field = make(name, caption, parent);
    grid->addWidget(field, row, 1);
    return field;
}

QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setAccessibleName(title);
    return group;
}

// Selects the whole text whenever the box takes the focus.
class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
                // The selection is made on a later pass of the event loop, so the line edit's own
                // focus and click handling, which run after this filter, cannot undo it.
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
            }
        }
        // False lets the box still receive its focus event.
        return false;
    }
};

bool IsMessageSize(const QString& text) {
    bool ok = false;
    // An empty or non-numeric text fails toInt and counts as not a size. "160" passes, while "0"
    // and "251" fail.
    const int size = text.trimmed().toInt(&ok);
    return ok && size >= WizardRegistry::kMessageSizeMin && size <= WizardRegistry::kMessageSizeMax;
}

}  // namespace

WizardEnvironment WizardEnvironment::ForThisProgram() {
    WizardEnvironment environment;
    // smsc.ini is looked for through the folder of the running program. Prompts stay null here, so
    // the constructor puts in message boxes.
    environment.SmscIniPath = ::SmscIniPath(QCoreApplication::applicationDirPath().toStdString());
    environment.ListPorts = [] { return ListMachinePorts(); };
    environment.MapPort = [](const std::string& label) {
        // A port label is mapped to a COM link in the instance's "dev" folder, with the tty
        // devices under /sys/class/tty.
        return MapPortToCom(label, InstancePath("dev"), "/sys/class/tty");
    };
    environment.CreateWriter = [] { return CreateRegistryConfigWriter(); };
    return environment;
}

frmWizard::frmWizard(WizardEnvironment environment, QWidget* parent)
    : QDialog(parent), m_Env(std::move(environment)) {
    if (m_Env.Prompts == nullptr) {
        m_OwnPrompts = std::make_unique<MessageBoxPrompts>();
        m_Env.Prompts = m_OwnPrompts.get();
    }
    // Every control must exist before the port list is loaded and the handlers run.
    BuildWindow();

    // Load: the port list, then step 0 as the navigation model starts.
    if (m_Env.ListPorts) {
        // Adding the first port to the empty box makes it current and runs OnPortChosen. The reset
        // to -1 below runs it again, which clears the COM summary label and the port-chosen flag,
        // so no port counts as chosen until the operator picks one.
        for (const std::string& port : m_Env.ListPorts()) {
            cmbcom->addItem(Q(port));
        }
    }
    cmbcom->setCurrentIndex(-1);
    m_Nav.SetPortsAvailable(cmbcom->count() > 0);
    // The controls and the saved copy both start at the defaults, so a restore before any change
    // also gives the defaults.
    SetPortSettings(PortSettings{});
    m_SavedPort = PortSettings{};
    // Works out step one's completeness from the starting texts: the size is "160" but the country
    // code and the SMSC number are empty, so the step is not complete.
    OnStepOneChanged();
    // The first step is shown, enabled and focused through the same path as any later step, which
    // also brings the button bar in line.
    Apply({NavResult::Action::kStepShown, m_Nav.Step()});
}

frmWizard::~frmWizard() = default;

void frmWizard::BuildWindow() {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    // A fixed dialog border with a title and nothing else: no minimise, maximise or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The dialog's font is inherited by every control built below.
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);
    m_pSteps = new QStackedWidget(this);
    m_pSteps->setFixedSize(kStepWidth, kStepHeight);
    layout->addWidget(m_pSteps);

    // Each NewStep adds its frame to the stack, so the order of these calls makes the stack index
    // equal to the step number that Apply passes to setCurrentIndex and that the literal numbers
    // in each Build call repeat. The handlers connected here write into the summary labels, which
    // are built last, so no handler may run during construction before BuildSummaryStep.
    BuildWelcome();
    BuildSmscStep();
    BuildSearchStep();
    BuildNotesStep();
    BuildPortStep();
    BuildPortSettingsStep();
    BuildMailStep();
    BuildAutoTestStep();
    BuildSummaryStep();

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    layout->addSpacing(10);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    // cmdNav is indexed by NavButton, and the object names cmdNav0 to cmdNav4 follow that index.
    cmdNav[static_cast<size_t>(NavButton::kHelp)] =
        Button(QStringLiteral("Help"), QStringLiteral("cmdNav0"), this);
    cmdNav[static_cast<size_t>(NavButton::kCancel)] =
        Button(QStringLiteral("Cancel"), QStringLiteral("cmdNav1"), this);
    cmdNav[static_cast<size_t>(NavButton::kBack)] =
        Button(QStringLiteral("< &Back"), QStringLiteral("cmdNav2"), this);
    cmdNav[static_cast<size_t>(NavButton::kNext)] =
        Button(QStringLiteral("&Next >"), QStringLiteral("cmdNav3"), this);
    cmdNav[static_cast<size_t>(NavButton::kFinish)] =
        Button(QStringLiteral("&Finish"), QStringLiteral("cmdNav4"), this);
    bar->addWidget(cmdNav[0]);
    // Help stays on the left; the stretch pushes the other four buttons to the right.
    bar->addStretch(1);
    for (NavButton button : {NavButton::kCancel, NavButton::kBack, NavButton::kNext, NavButton::kFinish}) {
        QPushButton* widget = cmdNav[static_cast<size_t>(button)];
        widget->setMinimumWidth(90);
        bar->addWidget(widget);
        connect(widget, &QPushButton::clicked, this, [this, button] { Press(button); });
    }
    // Help is left out of the loop above because it was placed apart; it is connected here in the
    // same way.
    connect(cmdNav[0], &QPushButton::clicked, this, [this] { Press(NavButton::kHelp); });
    layout->addLayout(bar);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QFrame* frmWizard::NewStep(int step, const QString& header, const QString& name) {
    auto* frame = new QFrame(m_pSteps);
    frame->setObjectName(QStringLiteral("fraStep%1").arg(step));
    frame->setAccessibleName(name);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An empty header, as the port settings step has, gives a step with no band and no rule.
    if (!header.isEmpty()) {
        // The header: bold text in a white band with a rule below it.
        auto* band = new QWidget(frame);
        band->setAutoFillBackground(true);
        QPalette palette = band->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        band->setPalette(palette);
        auto* bandLayout = new QHBoxLayout(band);
        bandLayout->setContentsMargins(16, 14, 16, 14);
        auto* title = new QLabel(header.trimmed(), band);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() + 1.5);
        title->setFont(bold);
        title->setObjectName(QStringLiteral("header%1").arg(step));
        title->setAccessibleName(header.trimmed());
        bandLayout->addWidget(title);
        layout->addWidget(band);
        auto* rule = new QFrame(frame);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        layout->addWidget(rule);
    }
    auto* body = new QWidget(frame);
    // Body finds the step's content by this object name, so the name and the step number must stay
    // in step.
    body->setObjectName(QStringLiteral("body%1").arg(step));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 12, 16, 8);
    bodyLayout->setSpacing(8);
    layout->addWidget(body, 1);
    // fraStep is indexed by step number; Apply enables and disables the steps through it.
    fraStep[static_cast<size_t>(step)] = frame;
    m_pSteps->addWidget(frame);
    return frame;
}

// The body of a step, to put its controls into.
static QWidget* Body(QFrame* frame, int step) {
    // `step` must be the number given to NewStep for this frame; any other number finds no widget.
    return frame->findChild<QWidget*>(QStringLiteral("body%1").arg(step));
}

static QVBoxLayout* BodyLayout(QFrame* frame, int step) {
    // The cast holds because NewStep gave every body a QVBoxLayout.
    return static_cast<QVBoxLayout*>(Body(frame, step)->layout());
}

void frmWizard::BuildWelcome() {
    const QString header = QStringLiteral("Welcome to Vantrell Configuration Wizard");
    QFrame* frame = NewStep(WizardNavigation::kWelcome, header, header);
    QWidget* body = Body(frame, 0);
    QVBoxLayout* layout = BodyLayout(frame, 0);
    layout->setSpacing(14);
    layout->addWidget(
        Text(QStringLiteral("Vantrell Configuration Wizard will guide you through the process of "
                            "configuring your system for Vantrell."),
             body));
    layout->addWidget(
        Text(QStringLiteral("Successful Completion of this wizard ensures that Vantrell will be "
                            "functioning properly throughout your session.  In case of any problem "
                            "encountered, kindly run the wizard for troubleshooting."),
             body));
    layout->addStretch(1);
    layout->addWidget(Text(QStringLiteral("To continue, click Next."), body));
}

void frmWizard::BuildSmscStep() {
    // The blanks at the end are kept in the header text; NewStep trims them for the title, and the
    // accessible name is trimmed here.
    const QString header = QStringLiteral("Set SMSC and country with Vantrell   ");
    QFrame* frame = NewStep(WizardNavigation::kSmscStep, header, header.trimmed());
    QWidget* body = Body(frame, 1);
    QVBoxLayout* layout = BodyLayout(frame, 1);
    layout->setSpacing(6);
    // Accepts only plus signs and digits, the empty text included. The country code and the SMSC
    // number both use this one validator.
    auto* plusAndDigits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+0-9]*")), this);

    QGroupBox* country = Group(QStringLiteral("Select Country Code"), body);
    auto* countryLayout = new QHBoxLayout(country);
    txtcountrycode = Edit(QStringLiteral("txtcountrycode"), QStringLiteral("Country Code"), country);
    txtcountrycode->setValidator(plusAndDigits);
    txtcountrycode->setFixedWidth(70);
    // The filter has the box as its parent, so it is deleted together with the box.
    txtcountrycode->installEventFilter(new SelectAllOnFocus(txtcountrycode));
    countryLayout->addWidget(txtcountrycode, 0, Qt::AlignTop);
    countryLayout->addWidget(
        Text(QStringLiteral("Enter the country code in international format.  For example, "
                            "+91 for India or +1 for US."),
             country),
        1);
    layout->addWidget(country);

    QGroupBox* smsc = Group(QStringLiteral("SMSC Configuration"), body);
    auto* smscLayout = new QGridLayout(smsc);
    smscLayout->addWidget(
        Text(QStringLiteral(
                 "Short Message Service Center (SMSC) number is required to send an sms.  You may "
                 "find it in the message setting section of your mobile device.  The SMSC number will "
                 "be different for each service provider.  If you do not know the SMSC number, you "
                 "can get the same from customer support center of your mobile service provider.    "),
             smsc),
        0, 0, 1, 4);
    smscLayout->addWidget(new QLabel(QStringLiteral("SMSC Number"), smsc), 1, 0);
    txtsmsc = Edit(QStringLiteral("txtsmsc"), QStringLiteral("SMSC Number"), smsc);
    txtsmsc->setValidator(plusAndDigits);
    txtsmsc->setFixedWidth(140);
    smscLayout->addWidget(txtsmsc, 1, 1);
    QLabel* find = Link(QStringLiteral("Find your SMSC number"), QStringLiteral("lblFindSMSC"), smsc);
    QLabel* tell = Link(QStringLiteral("Tell Me More"), QStringLiteral("lblTellMore"), smsc);
    smscLayout->addWidget(find, 1, 2);
    smscLayout->addWidget(tell, 1, 3, Qt::AlignRight);
    smscLayout->setColumnStretch(2, 1);
    layout->addWidget(smsc);

    QGroupBox* size = Group(QStringLiteral("Message Size"), body);
    auto* sizeLayout = new QHBoxLayout(size);
    sizeLayout->addWidget(new QLabel(QStringLiteral("In Characters"), size));
    txtsmschar = Edit(QStringLiteral("txtsmschar"), QStringLiteral("Message Size"), size);
    txtsmschar->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    // With the digit-only validator, this allows 0 to 999; IsMessageSize narrows that to the range
    // in the tooltip.
    txtsmschar->setMaxLength(3);
    txtsmschar->setFixedWidth(50);
    txtsmschar->setToolTip(QStringLiteral("1 to 250"));
    // Set before the handlers are connected, so no handler runs now; the constructor evaluates the
    // step afterwards.
    txtsmschar->setText(QStringLiteral("160"));
    sizeLayout->addWidget(txtsmschar);
    sizeLayout->addWidget(
        Text(QStringLiteral("(Number of characters that can be sent in a single sms)"), size), 1);
    layout->addWidget(size);
    layout->addStretch(1);

    connect(txtcountrycode, &QLineEdit::textChanged, this, [this] { OnStepOneChanged(); });
    connect(txtsmschar, &QLineEdit::textChanged, this, [this] { OnStepOneChanged(); });
    // The SMSC number also feeds the summary label, on each change and when editing ends, and then
    // rechecks step one.
    connect(txtsmsc, &QLineEdit::textChanged, this, [this] { OnSmscChanged(); });
    connect(txtsmsc, &QLineEdit::editingFinished, this, [this] { OnSmscChanged(); });
    // Both links leave the choice of step to m_Nav; Apply carries out what it returns.
    connect(find, &QLabel::linkActivated, this, [this] { Apply(m_Nav.Follow(NavLink::kFindSmsc)); });
    connect(tell, &QLabel::linkActivated, this, [this] { Apply(m_Nav.Follow(NavLink::kTellMore)); });
}

void frmWizard::BuildSearchStep() {
    const QString header = QStringLiteral("Search Short Message Service Center (SMSC) Number");
    QFrame* frame = NewStep(WizardNavigation::kSearchStep, header, header);
    QWidget* body = Body(frame, 2);
    QVBoxLayout* layout = BodyLayout(frame, 2);
    QGridLayout* grid = FormGrid();
    cmbcity = FieldRow(grid, 0, QStringLiteral("City"), QStringLiteral("cmbcity0"), DropDown, body);
    cmbmsp = FieldRow(grid, 1, QStringLiteral("Mobile Service Provider"), QStringLiteral("cmbmsp0"), DropDown,
                      body);
    QPushButton* search = Button(QStringLiteral("&Search"), QStringLiteral("cmdsearch"), body);
    grid->addWidget(search, 1, 2);
    txtsmscnumber =
        FieldRow(grid, 2, QStringLiteral("Your SMSC Number"), QStringLiteral("txtsmscnumber"), Edit, body);
    // Filled only by OnSearch, which also copies the number found into the SMSC field of step one.
    txtsmscnumber->setReadOnly(true);
    grid->setColumnMinimumWidth(1, 220);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(
        Text(QStringLiteral("If your city and mobile service provider is not listed above, please "
                            "consult the Customer Care Centre to find the SMSC Number."),
             body));
    layout->addStretch(1);
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
}

void frmWizard::BuildNotesStep() {
    const QString header = QStringLiteral("Requirement for SMSC with Vantrell");
    QFrame* frame = NewStep(WizardNavigation::kSmscNotesStep, header, header);
    QVBoxLayout* layout = BodyLayout(frame, 3);
    auto* empty = new QLabel(Body(frame, 3));
    empty->setObjectName(QStringLiteral("lblRequirement"));
    layout->addWidget(empty);
    layout->addStretch(1);
}

void frmWizard::BuildPortStep() {
    const QString header = QStringLiteral("Set COM Port configuration with Vantrell   ");
    QFrame* frame = NewStep(WizardNavigation::kPortStep, header, header.trimmed());
    QWidget* body = Body(frame, 4);
    QVBoxLayout* layout = BodyLayout(frame, 4);

    QGroupBox* port = Group(QStringLiteral("Port Configuration"), body);
    auto* portLayout = new QGridLayout(port);
    portLayout->addWidget(Text(QStringLiteral("Select the COM port on which Modem is connected.  Click Test "
                                              "button to make sure that the device is connected properly."),
                               port),
                          0, 0, 1, 4);
    cmbcom = DropDown(QStringLiteral("cmbcom0"), QStringLiteral("COM Port"), port);
    cmbcom->setMinimumWidth(140);
    portLayout->addWidget(cmbcom, 1, 0);
    QPushButton* test = Button(QStringLiteral("&Test"), QStringLiteral("cmdtest"), port);
    portLayout->addWidget(test, 1, 1);
    // A fixed caption; nothing in this file changes it.
    QLabel* outcome = new QLabel(QStringLiteral("Success/Failure"), port);
    outcome->setAccessibleName(outcome->text());
    portLayout->addWidget(outcome, 1, 2);
    portLayout->setColumnStretch(3, 1);
    layout->addWidget(port);

    QGroupBox* advance = Group(QStringLiteral("Advance Setting"), body);
    auto* advanceLayout = new QGridLayout(advance);
    advanceLayout->addWidget(
        Text(QStringLiteral("Advance setting identifies port setting parameters.  Default "
                            "setting is given by system for port, but one can change it."),
             advance),
        0, 0, 1, 2);
    advanceLayout->addWidget(
        Text(QStringLiteral("In Advanced setting you can specify Bits per second, Data bits, "
                            "Parity, Stop bits and Flow control.  Default setting is already "
                            "provided for defining parameter."),
             advance),
        1, 0, 1, 2);
    QLabel* link = Link(QStringLiteral("Advanced>>"), QStringLiteral("lblAdvanced"), advance);
    advanceLayout->addWidget(link, 2, 0);
    // The button's work was never written; the link opens the settings.
    QPushButton* unused = Button(QStringLiteral("&Advanced >>"), QStringLiteral("cmdAdvanced"), advance);
    advanceLayout->addWidget(unused, 2, 1, Qt::AlignRight);
    layout->addWidget(advance);
    layout->addStretch(1);

    // Also fires when ports are added or the index is reset, so every change of the box reaches
    // OnPortChosen.
    connect(cmbcom, &QComboBox::currentIndexChanged, this, [this] { OnPortChosen(); });
    connect(link, &QLabel::linkActivated, this, [this] { Apply(m_Nav.Follow(NavLink::kAdvanced)); });
}

void frmWizard::BuildPortSettingsStep() {
    QFrame* frame =
        NewStep(WizardNavigation::kPortSettingsStep, QString(), QStringLiteral("Advance Setting"));
    QWidget* body = Body(frame, 5);
    QVBoxLayout* layout = BodyLayout(frame, 5);
    auto* tabs = new QTabWidget(body);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    tabs->setAccessibleName(QStringLiteral("Advance Setting"));
    auto* page = new QWidget(tabs);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(40, 20, 40, 16);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    const struct {
        const char* label;
        const char* name;
        const std::vector<std::string>& items;
        QComboBox** box;
    } rows[] = {
        {"Bits per second", "cmbbits1", PortSettings::BitsPerSecondChoices(), &cmbbits},
        {"Data bits", "cmbdatabits1", PortSettings::DataBitsChoices(), &cmbdatabits},
        {"Parity", "cmbparity1", PortSettings::ParityChoices(), &cmbparity},
        {"Stop bits", "cmbstopbits", PortSettings::StopBitsChoices(), &cmbstopbits},
        {"Flow control", "cmbflcontrol", PortSettings::FlowControlChoices(), &cmbflcontrol},
    };
    int row = 0;
    // Each row adds a caption and a combo box filled with its choices, and stores the box in the
    // member that `box` points to.
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(r.label), page), row, 0);
        *r.box = Choices(QString::fromLatin1(r.name), QString::fromLatin1(r.label), r.items, page);
        (*r.box)->setMinimumWidth(160);
        grid->addWidget(*r.box, row, 1);
        ++row;
    }
    QPushButton* restore = Button(QStringLiteral("&Restore Defaults"), QStringLiteral("cmdrestore"), page);
    grid->addWidget(restore, row, 1, Qt::AlignRight);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(2, 1);
    tabs->addTab(page, QStringLiteral("Advance Setting"));
    layout->addWidget(tabs);
    // Restores the default settings, not the copy saved in m_SavedPort.
    connect(restore, &QPushButton::clicked, this, [this] { SetPortSettings(PortSettings{}); });
}

void frmWizard::BuildMailStep() {
    const QString header = QStringLiteral("SMTP Server");
    QFrame* frame = NewStep(WizardNavigation::kMailStep, header, header);
    QWidget* body = Body(frame, 6);
    QVBoxLayout* layout = BodyLayout(frame, 6);
    QGridLayout* grid = FormGrid();
    txtsmtp = FieldRow(grid, 0, QStringLiteral("SMTP Server"), QStringLiteral("txtsmtp"), Edit, body);
    txtmail = FieldRow(grid, 1, QStringLiteral("Mailing Domain"), QStringLiteral("txtmail"), Edit, body);
    QPushButton* add = Button(QStringLiteral("&Add"), QStringLiteral("cmdadd"), body);
    grid->addWidget(add, 1, 2);
    // The domains listed here, in list order, are what OnFinish hands to the writer.
    lstmail = new QListWidget(body);
    lstmail->setObjectName(QStringLiteral("lstmail"));
    lstmail->setAccessibleName(QStringLiteral("Mailing Domains"));
    grid->addWidget(lstmail, 2, 1);
    QPushButton* remove = Button(QStringLiteral("&Remove"), QStringLiteral("cmdremove"), body);
    grid->addWidget(remove, 2, 2, Qt::AlignTop);
    grid->setColumnMinimumWidth(1, 260);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    connect(add, &QPushButton::clicked, this, [this] { OnAddDomain(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemoveDomain(); });
}

void frmWizard::BuildAutoTestStep() {
    const QString header = QStringLiteral("Auto Testing by Vantrell");
    QFrame* frame = NewStep(WizardNavigation::kAutoTestStep, header, header);
    QWidget* body = Body(frame, 7);
    QVBoxLayout* layout = BodyLayout(frame, 7);
    QGroupBox* group = Group(QStringLiteral("Mobile Number Setting"), body);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(10);
    grid->addWidget(
        Text(QStringLiteral("Enter a mobile number to which the configuration wizard can send test "
                            "message.  Vantrell configuration wizard will send a few messages to this "
                            "mobile number as part of the auto testing process.  "),
             group),
        0, 0, 1, 3);
    txtmobilenumber = Edit(QStringLiteral("txtmobilenumber0"), QStringLiteral("Mobile Number"), group);
    txtmobilenumber->setFixedWidth(160);
    grid->addWidget(txtmobilenumber, 1, 0);
    // The auto test was never written: the button does nothing.
    grid->addWidget(Button(QStringLiteral("&Auto Test"), QStringLiteral("txtautotest0"), group), 1, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(Text(QStringLiteral("If you are asked to reply to an sms, you should send a reply sms to "
                                        "complete the auto test process."),
                         group),
                    2, 0, 1, 3);
    layout->addWidget(group);
    layout->addStretch(1);
}

void frmWizard::BuildSummaryStep() {
    const QString header = QStringLiteral("Vantrell Configuration Summary");
    QFrame* frame = NewStep(WizardNavigation::kSummaryStep, header, header);
    QWidget* body = Body(frame, 8);
    QVBoxLayout* layout = BodyLayout(frame, 8);
    layout->setSpacing(6);
    QLabel* congratulations = Text(QStringLiteral("Congratulations!!!"), body);
    QFont bold = congratulations->font();
    bold.setBold(true);
    congratulations->setFont(bold);
    layout->addWidget(congratulations);
    layout->addWidget(Text(QStringLiteral("Vantrell Configuration Setting and Testing has been successfully "
                                          "completed.  Now, you can run the vantrell software."),
                           body));
    layout->addSpacing(8);
    QGroupBox* summary = Group(QStringLiteral("Summary"), body);
    auto* grid = new QGridLayout(summary);
    grid->setVerticalSpacing(4);
    grid->addWidget(Text(QStringLiteral("You have chosen the following parameters."), summary), 0, 0, 1, 2);
    const struct {
        const char* caption;
        const char* name;
        const char* accessible;
        QLabel** value;
    } rows[] = {
        {"Country Code      ", "lbl_stepfin_ccode", "Country Code", &lbl_stepfin_ccode},
        {"COM Port               :", "lbl_stepfin_com", "COM Port", &lbl_stepfin_com},
        {"SMSC Number      ", "lbl_stepfin_smsc", "SMSC Number", &lbl_stepfin_smsc},
        {"Status of AutoTest  :", nullptr, nullptr, nullptr},
    };
    int row = 1;
    for (const auto& r : rows) {
        // The captions line their colons up with blanks, which a proportional font does not keep: the
        // grid aligns the values instead.
        QString caption = QString::fromLatin1(r.caption).trimmed();
        // Example: "COM Port               :" becomes "COM Port" and is shown as "COM Port :";
        // "Country Code      " is shown as "Country Code :".
        if (caption.endsWith(QLatin1Char(':'))) {
            caption = caption.chopped(1).trimmed();
        }
        grid->addWidget(new QLabel(caption + QStringLiteral(" :"), summary), row, 0);
        if (r.value != nullptr) {
            *r.value = new QLabel(summary);
            (*r.value)->setObjectName(QString::fromLatin1(r.name));
            // A reader says the value shown; what it is goes in the description.
            (*r.value)->setAccessibleDescription(QString::fromLatin1(r.accessible));
            grid->addWidget(*r.value, row, 1);
        }
        ++row;
    }
    grid->setColumnMinimumWidth(0, 140);
    grid->setColumnStretch(1, 1);
    layout->addWidget(summary);
    layout->addStretch(1);
    layout->addWidget(
        Text(QStringLiteral("To change any information, click Back.  To complete the wizard, click "
                            "Finish."),
             body));
}

QPushButton* frmWizard::NavButtonWidget(NavButton button) const {
    return cmdNav[static_cast<size_t>(button)];
}

void frmWizard::Press(NavButton button) {
    Apply(m_Nav.Press(button));
}

void frmWizard::Apply(const NavResult& result) {
    // Cancel and Finish return before SyncNavBar, because they either close the dialog or leave it
    // as it was.
    switch (result.Done) {
        case NavResult::Action::kNone:
            break;
        case NavResult::Action::kAskCancel:
            AskCancel();
            return;
        case NavResult::Action::kFinish:
            OnFinish();
            return;
        case NavResult::Action::kStepShown:
            if (result.TakeCountryCode) {
                // The summary shows the country code in the form SummaryCountryCode gives it.
                // OnFinish reads this label, so that form, not the raw field text, is what gets
                // stored.
                lbl_stepfin_ccode->setText(Q(SummaryCountryCode(S(txtcountrycode->text()))));
            }
            if (result.SavePortSettings) {
                // The settings are saved before any restore of the same result, so m_SavedPort is
                // the copy that a later restore puts back.
                m_SavedPort = CurrentPortSettings();
            }
            if (result.RestorePortSettings) {
                SetPortSettings(m_SavedPort);
            }
            if (result.FillSmscLists) {
                FillSmscLists();
            }
            for (int step = 0; step < WizardNavigation::kStepCount; ++step) {
                // Only the frame of the step shown is enabled, so no control of another step is
                // left enabled.
                fraStep[static_cast<size_t>(step)]->setEnabled(step == result.Step);
            }
            m_pSteps->setCurrentIndex(result.Step);
            setWindowTitle(kTitle);
            FocusStep(result.Step);
            break;
    }
    SyncNavBar();
}

void frmWizard::SyncNavBar() {
    for (NavButton button :
         {NavButton::kHelp, NavButton::kCancel, NavButton::kBack, NavButton::kNext, NavButton::kFinish}) {
        const NavButtonState& state = m_Nav.Button(button);
        QPushButton* widget = NavButtonWidget(button);
        widget->setText(Q(state.Caption));
        widget->setAccessibleName(Plain(Q(state.Caption)));
        widget->setEnabled(state.Enabled);
        // Next needs both its own visible state and m_Nav's NextShown; the other buttons follow
        // their state alone.
        widget->setVisible(state.Visible && (button != NavButton::kNext || m_Nav.NextShown()));
    }
}

void frmWizard::FocusStep(int step) {
    QWidget* target = nullptr;
    switch (step) {
        case WizardNavigation::kSmscStep:
            target = txtcountrycode;
            break;
        case WizardNavigation::kSearchStep:
            target = cmbcity;
            break;
        case WizardNavigation::kPortStep:
            target = cmbcom;
            break;
        case WizardNavigation::kMailStep:
            target = txtsmtp;
            break;
        case WizardNavigation::kAutoTestStep:
            target = txtmobilenumber;
            break;
        // The welcome, notes, port settings and summary steps leave the focus where it is.
        default:
            break;
    }
    if (target != nullptr) {
        target->setFocus();
    }
}

void frmWizard::OnStepOneChanged() {
    // The message size divides every text into parts: it must be 1 to 250.
    const bool complete = !txtcountrycode->text().trimmed().isEmpty() &&
                          !txtsmsc->text().trimmed().isEmpty() && IsMessageSize(txtsmschar->text());
    m_Nav.SetStepOneComplete(complete);
    // The bar is updated at once, because completeness can change whether Next is enabled.
    SyncNavBar();
}

void frmWizard::OnSmscChanged() {
    // The summary shows the number trimmed; OnFinish takes the field's own text.
    lbl_stepfin_smsc->setText(txtsmsc->text().trimmed());
    OnStepOneChanged();
}

void frmWizard::OnPortChosen() {
    // At index -1 the text is empty, which clears the summary label and counts as no port chosen.
    const QString name = cmbcom->currentText();
    lbl_stepfin_com->setText(name);
    m_Nav.SetPortChosen(!name.isEmpty());
    SyncNavBar();
}

void frmWizard::FillSmscLists() {
    // Both boxes are cleared first, so showing the search step again does not add the entries
    // twice.
    cmbcity->clear();
    cmbmsp->clear();
    CINIFILE ini;
    ini.Path = m_Env.SmscIniPath;
    const SmscChoices choices = FillSmscChoices(ini);
    for (const std::string& provider : choices.Providers) {
        cmbmsp->addItem(Q(provider));
    }
    for (const std::string& city : choices.Cities) {
        cmbcity->addItem(Q(city));
    }
    // No city or provider is preselected, so a search before any choice searches with empty texts.
    cmbcity->setCurrentIndex(-1);
    cmbmsp->setCurrentIndex(-1);
}

void frmWizard::OnSearch() {
    txtsmscnumber->clear();
    std::string number;
    // When nothing is found, the number box stays cleared and the SMSC field keeps its text. When
    // a number is found, setting the SMSC field runs OnSmscChanged through textChanged, which
    // updates the summary and step one's completeness.
    if (SearchSmsc(m_Env.SmscIniPath, S(cmbmsp->currentText()), S(cmbcity->currentText()), number)) {
        txtsmsc->setText(Q(number));
        txtsmscnumber->setText(Q(number));
        m_Nav.SearchFound();
        SyncNavBar();
    }
}

void frmWizard::OnAddDomain() {
    const QString domain = txtmail->text().trimmed();
    if (domain.isEmpty()) {
        m_Env.Prompts->Inform(this, kTitle, QStringLiteral("Please Enter the Domain name"));
        txtmail->setFocus();
        return;
    }
    // Domains are not checked against the list, so the same domain can be added twice and each
    // copy is handed to the writer.
    lstmail->addItem(domain);
}

void frmWizard::OnRemoveDomain() {
    if (lstmail->count() == 0) {
        m_Env.Prompts->Inform(this, kTitle, QStringLiteral("ListBox is empty"));
        return;
    }
    QListWidgetItem* item = lstmail->currentItem();
    // An item can be current without being selected; only a selected one is removed.
    if (item == nullptr || !item->isSelected()) {
        m_Env.Prompts->Inform(this, kTitle, QStringLiteral("Please select the Domain Name to delete"));
        return;
    }
    if (!m_Env.Prompts->Ask(this, kTitle,
                            QStringLiteral("Are You Sure to Remove \"%1\"?").arg(item->text()))) {
        return;
    }
    // takeItem gives up the list's ownership of the item, so it is deleted here.
    delete lstmail->takeItem(lstmail->row(item));
    // Only the domain box: the mail server the operator typed stays.
    txtmail->clear();
    txtsmtp->setFocus();
}

PortSettings frmWizard::CurrentPortSettings() const {
    // The fields are filled in PortSettings' declaration order: bits per second, data bits,
    // parity, stop bits and flow control.
    return {S(cmbbits->currentText()), S(cmbdatabits->currentText()), S(cmbparity->currentText()),
            S(cmbstopbits->currentText()), S(cmbflcontrol->currentText())};
}

void frmWizard::SetPortSettings(const PortSettings& settings) {
    // For these non-editable boxes, a text that matches no item leaves the box's current choice as
    // it was.
    cmbbits->setCurrentText(Q(settings.BitsPerSecond));
    cmbdatabits->setCurrentText(Q(settings.DataBits));
    cmbparity->setCurrentText(Q(settings.Parity));
    cmbstopbits->setCurrentText(Q(settings.StopBits));
    cmbflcontrol->setCurrentText(Q(settings.FlowControl));
}

void frmWizard::AskCancel() {
    if (m_Env.Prompts->Ask(this, kTitle,
                           QStringLiteral("Vantrell configuration is not completed. Do you want to close the "
                                          "wizard?"))) {
        // m_bClosing is set before done, so closeEvent lets this close through without asking
        // again; declining the prompt changes nothing.
        m_nExitCode = kExitNotApplied;
        m_bClosing = true;
        done(QDialog::Rejected);
    }
}

void frmWizard::OnFinish() {
    WizardValues values;
    // The port is read from the summary label, which OnPortChosen keeps equal to the chosen port's
    // name.
    values.ComPort = S(lbl_stepfin_com->text());
    // The channels open COM<n> only: a device listed under its own name gets its COM link here.
    if (!values.ComPort.empty() && m_Env.MapPort) {
        const std::string mapped = m_Env.MapPort(values.ComPort);
        // An empty mapping stops the finish with a message, and the dialog stays open so another
        // port can be chosen.
        if (mapped.empty()) {
            m_Env.Prompts->Inform(this, QStringLiteral("Vantrell Configuration Failed."),
                                  QStringLiteral("The port %1 could not be given a COM number: the folder "
                                                 "\"dev\" of the instance cannot hold its link. Choose "
                                                 "another port or check that folder.")
                                      .arg(Q(values.ComPort)));
            return;
        }
        values.ComPort = mapped;
    }
    values.CountryCode = S(lbl_stepfin_ccode->text());
    values.MessageSize = S(txtsmschar->text());
    values.SmscNumber = S(txtsmsc->text());
    values.Port = CurrentPortSettings();
    values.SmtpServer = S(txtsmtp->text());
    for (int row = 0; row < lstmail->count(); ++row) {
        values.Domains.push_back(S(lstmail->item(row)->text()));
    }
    // Without a writer factory, the finish is reported as a registry that cannot be written.
    int result = kConfigRegistryNotWritable;
    if (m_Env.CreateWriter) {
        std::unique_ptr<ConfigWriter> writer = m_Env.CreateWriter();
        result = FinishConfiguration(values, *writer);
    }
    if (result == kConfigApplied) {
        m_Env.Prompts->Inform(
            this, QStringLiteral("Vantrell Configuration Succeeded."),
            QStringLiteral("Vantrell configuration setting has been successfully completed."));
    } else if (result == kConfigRegistryNotWritable) {
        m_Env.Prompts->Inform(this, QStringLiteral("Vantrell Configuration Failed."),
                              QStringLiteral("You may not have access to system registry.\nContact System "
                                             "administrator"));
    }
    // The exit code says whether the configuration was applied; the host checks it to record the
    // configuration as done.
    m_nExitCode = result == kConfigApplied ? kExitApplied : kExitNotApplied;
    m_bClosing = true;
    done(result == kConfigApplied ? QDialog::Accepted : QDialog::Rejected);
}

void frmWizard::reject() {
    // Escape presses the Cancel button, when there is one to press.
    Press(NavButton::kCancel);
}

void frmWizard::closeEvent(QCloseEvent* event) {
    // A close that follows AskCancel or OnFinish is let through.
    if (m_bClosing) {
        event->accept();
        return;
    }
    // A close from outside asks like Cancel does.
    event->ignore();
    AskCancel();
}
