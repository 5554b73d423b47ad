// The options dialog "Remote Client Properties": one check box, "Wait for Connection
// Automatically", with OK and Cancel. Application-modal, without an owner; the tray opens it
// and takes the box's state when it closes with OK.
#pragma once

#include <QDialog>

class QCheckBox;

namespace remoteagent {

class CAgentOptionsDlg : public QDialog {
  public:
    explicit CAgentOptionsDlg(bool autoWait);

    bool AutoWait() const;

  private:
    QCheckBox* autoWait_ = nullptr;
};

}  // namespace remoteagent
