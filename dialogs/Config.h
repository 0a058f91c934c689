// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration dialog of an adapter's settings. Its lists give the settings indexes kept in
// the adapter slots their meaning: an index is a position in the list.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace runvela {

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigForm(QWidget* parent = nullptr);

    QGroupBox* OptionsGB = nullptr; // "Data"
    QLabel* BaudRateLabel = nullptr;
    QComboBox* BaudRateCB = nullptr;
    QLabel* DataBitsLabel = nullptr;
    QComboBox* DataBitsCB = nullptr;
    QLabel* StopBitsLabel = nullptr;
    QComboBox* StopBitsCB = nullptr;
    QLabel* ParityLabel = nullptr;
    QComboBox* ParityCB = nullptr;

    QGroupBox* FlowControlGB = nullptr; // "Handshaking"
    QLabel* FlowControlLabel = nullptr;
    QComboBox* FlowControlCB = nullptr;
    QCheckBox* RtsCB = nullptr;
    QCheckBox* DtrCB = nullptr;

    QGroupBox* SpecialCharsCB = nullptr; // "Special Chars"
    QLabel* XonLabel = nullptr;
    QLineEdit* XonME = nullptr;
    QLabel* XoffLabel = nullptr;
    QLineEdit* XoffME = nullptr;
    QLabel* EventCharLabel = nullptr;
    QLineEdit* EventCharME = nullptr;
    QCheckBox* EventCharCB = nullptr;
    QLabel* ErrorCharLabel = nullptr;
    QLineEdit* ErrorCharME = nullptr;
    QCheckBox* ErrorCharCB = nullptr;

    QGroupBox* TimeoutsGB = nullptr; // "Timeouts"
    QLabel* RxTimeoutLabel = nullptr;
    QLineEdit* RxTimeoutME = nullptr;
    QLabel* TxTimeoutLabel = nullptr;
    QLineEdit* TxTimeoutME = nullptr;

    QGroupBox* EventsGB = nullptr; // "Events"
    QCheckBox* RxCharCB = nullptr;
    QCheckBox* ModemStatCB = nullptr;

    QPushButton* Button1 = nullptr; // "OK": accepts
    QPushButton* Button2 = nullptr; // "Cancel": rejects

public Q_SLOTS:
    // The event character's edit and label are usable only while EventCharCB is ticked.
    void EventCharCBClick();
    // The same for the error character and ErrorCharCB.
    void ErrorCharCBClick();
};

} // namespace runvela
