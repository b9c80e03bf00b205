/*
 * Builds and fills the editable "SMS Protocol" combo box that both channel pages use.
 * AddProtocolBox places a label and its box side by side in a grid. ShowProtocols refills the box
 * from a protocol list and then selects or types the stored protocol, following the ProtocolMatch
 * rule.
 */
#include "host/console/channel_protocol_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "host/console/console_prompt.h"

QComboBox* AddProtocolBox(QGridLayout* layout, int row, int column) {
    auto* label = new QLabel(QStringLiteral("SMS Protocol"));
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setAccessibleName(QStringLiteral("SMS Protocol"));
    label->setBuddy(box);
    layout->addWidget(label, row, column);
    layout->addWidget(box, row, column + 1);
    return box;
}

void ShowProtocols(QComboBox* box, const std::vector<std::string>& protocols, const std::string& protocol,
                   ProtocolMatch match) {
    // The box is cleared on every call, so showing it again does not append the list a second
    // time.
    box->clear();
    for (const std::string& name : protocols) {
        box->addItem(ConsoleText(name));
    }
    const QString text = ConsoleText(protocol);
    // With kStartsWith, an empty protocol would match the first entry, so it selects nothing. The
    // edit text is then forced back to the stored text. For example, a stored "SMP" selects "SMPP"
    // but still shows "SMP".
    if (match == ProtocolMatch::kStartsWith) {
        const int found = box->findText(text, Qt::MatchStartsWith);
        if (found >= 0 && !protocol.empty()) {
            box->setCurrentIndex(found);
        }
        box->setEditText(text);
        return;
    }
    // MatchFixedString compares without regard to case, so a stored "smpp" selects the entry
    // "SMPP". A name that is not listed only fills the edit field.
    const int found = box->findText(text, Qt::MatchFixedString);
    if (found >= 0) {
        box->setCurrentIndex(found);
    } else {
        box->setEditText(text);
    }
}
