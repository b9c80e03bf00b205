// channel_page.cpp: the parts both channel pages build, show and take alike.
#include "host/console/channel_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

CChannelPage::CChannelPage(const std::string& title, CChannelPageModel& model, QWidget* parent)
    : CConfigPage(title, parent), m_ChannelModel(model) {}

// QComboBox::activated fires only when the operator picks an entry, not on setCurrentIndex. As a
// result, refilling the box in ShowProtocols does not call OnProtocolChosen again.
void CChannelPage::AddProtocolChoice(QGridLayout* layout, int row, int column) {
    m_pProtocol = AddProtocolBox(layout, row, column);
    connect(m_pProtocol, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnProtocolChosen(i); });
}

QGroupBox* CChannelPage::MakeSmscGroup() {
    QGridLayout* grid = nullptr;
    m_pSmsc = MakeGroup("SMSC Configuration", grid);
    m_pAddress = AddEdit(grid, 0, "Address (IP or Phone)");
    m_pPort = AddEdit(grid, 1, "Port");
    m_pParams = AddEdit(grid, 2, "Parameters (if any)");
    // AddEdit overwrites m_pLastLabel each time it is called, so the parameters label must be
    // taken here, before the message size row is added.
    m_pParamsLabel = m_pLastLabel;
    m_pMsgSize = AddEdit(grid, 3, "Message Size");
    return m_pSmsc;
}

QGroupBox* CChannelPage::MakeUserGroup(QGridLayout*& grid) {
    m_pUser = MakeGroup("User Settings", grid);
    m_pLogin = AddEdit(grid, 0, "Login Id");
    m_pPassword = AddEdit(grid, 1, "Password");
    m_pPassword->setEchoMode(QLineEdit::Password);
    return m_pUser;
}

// The values in the controls are taken into the model first, and then ChooseProtocol loads the new
// protocol's values. While they are shown, m_bShowing makes SetModified ignore any change the
// refill signals.
void CChannelPage::OnProtocolChosen(int index) {
    TakeValues();
    m_ChannelModel.ChooseProtocol(StoredText(m_pProtocol->itemText(index)));
    m_bShowing = true;
    ShowValues();
    m_bShowing = false;
}

// Each edit is paired with the model string it holds. ShowChannelValues and TakeChannelValues both
// use this one list, so showing and taking always match the same fields.
std::vector<CConfigPage::EditValue> CChannelPage::ConnectionEdits() {
    CChannelPageModel& model = m_ChannelModel;
    return {{m_pAddress, &model.m_strAddress}, {m_pPort, &model.m_strPort},
            {m_pParams, &model.m_strParams},   {m_pMsgSize, &model.m_strMsgSize},
            {m_pLogin, &model.m_strLogin},     {m_pPassword, &model.m_strPassword}};
}

void CChannelPage::ShowChannelValues(ProtocolMatch match) {
    ShowProtocols(m_pProtocol, m_ChannelModel.m_Protocols, m_ChannelModel.m_strProtocol, match);
    ShowEdits(ConnectionEdits());
    m_Db.Show(m_ChannelModel.m_bDbDefault, m_ChannelModel.m_DbFields);
}

void CChannelPage::TakeChannelValues() {
    // The protocol comes from the edit text rather than the selected entry, so a typed name that
    // is not listed is still kept.
    m_ChannelModel.m_strProtocol = StoredText(m_pProtocol->currentText());
    TakeEdits(ConnectionEdits());
    m_Db.Take(m_ChannelModel.m_bDbDefault, m_ChannelModel.m_DbFields);
}
