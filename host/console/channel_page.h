// channel_page.h: what the widgets of the two channel pages share: the "SMS Protocol" box, the "SMSC
// Configuration" and "User Settings" groups over the connection values, the database group, and
// showing a protocol's values as soon as the operator picks it.
#pragma once
#include <string>
#include <vector>

#include "host/console/channel_page_model.h"
#include "host/console/channel_protocol_box.h"
#include "host/console/config_sheet.h"

class QComboBox;

// The base of a channel page. Owned by the configuration sheet; the user-interface thread only.
// Borrows the model, a member of the page that derives from it.
class CChannelPage : public CConfigPage {
public:
    QGroupBox* SmscGroup() const { return m_pSmsc; }
    QGroupBox* UserGroup() const { return m_pUser; }
    QGroupBox* DatabaseGroup() const { return m_Db.Box; }

protected:
    // `model` is not touched before the derived page has been built.
    CChannelPage(const std::string& title, CChannelPageModel& model, QWidget* parent);

    // The protocol box in `layout` at (row, column); choosing an entry takes the values typed so far,
    // loads the chosen protocol's and shows them.
    void AddProtocolChoice(QGridLayout* layout, int row, int column);
    // The "SMSC Configuration" group: address, port, parameters (m_pParamsLabel), message size.
    QGroupBox* MakeSmscGroup();
    // The "User Settings" group: login and the masked password; `grid` is left on the group's grid.
    QGroupBox* MakeUserGroup(QGridLayout*& grid);

    // The protocol list, the connection values and the database group, into and out of the controls.
    void ShowChannelValues(ProtocolMatch match);
    void TakeChannelValues();

    QComboBox* m_pProtocol = nullptr;
    QGroupBox* m_pSmsc = nullptr;
    QGroupBox* m_pUser = nullptr;
    QLineEdit* m_pAddress = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLabel* m_pParamsLabel = nullptr;
    QLineEdit* m_pParams = nullptr;
    QLineEdit* m_pMsgSize = nullptr;
    QLineEdit* m_pLogin = nullptr;
    QLineEdit* m_pPassword = nullptr;
    CDatabaseGroup m_Db;

private:
    void OnProtocolChosen(int index);
    std::vector<EditValue> ConnectionEdits();

    CChannelPageModel& m_ChannelModel;
};
