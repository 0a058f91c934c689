// SPDX-License-Identifier: GPL-3.0-or-later
#include "Config.h"

#include "controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <utility>

namespace runvela {

namespace {

// Qt's input masks for the designer's edit masks, whose letters differ: the designer's "0" is a
// required digit and "9" an optional one (Qt the other way round), its "A" a required letter or
// digit (Qt "N"). Blank positions show as '_', as in the designer's edits.
const QString twoCharMask = QStringLiteral("NN;_");     // "AA"
// Qt's "9" needs a digit and "0" allows one, so the field takes one to six digits, 0 to 999999.
// Unfilled positions are left out of text(): the initial "300" reads back as "300", without
// underscores.
const QString timeoutMask = QStringLiteral("900000;_"); // "099999"

// Group boxes are painted opaque, so a group lying over its neighbour's edge hides that edge.
QGroupBox* addGroup(QWidget* parent, const char* name, const QString& title,
                    const QRect& geometry) {
    // The parent passed here owns the group, so the form's pointers are never deleted by hand.
    // Later siblings are stacked above earlier ones, which makes the order of the addGroup calls
    // decide which edge is hidden.
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(geometry);
    group->setAutoFillBackground(true);
    return group;
}

// An editable list showing initialText, which must be one of its items.
QComboBox* addList(QWidget* parent, const char* name, const QStringList& items,
                   const QString& initialText, const QRect& geometry) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert); // typing a value does not add it to the list
    list->addItems(items);
    // findText returns -1 for a text that is not in the list, and the list would then start with
    // nothing selected and an empty edit.
    list->setCurrentIndex(list->findText(initialText));
    return list;
}

QLineEdit* addMaskedEdit(QWidget* parent, const char* name, const QString& mask,
                         const QString& text, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    // The mask is set before the text, so setText fits the text into the mask's positions: "11"
    // fills both places of twoCharMask.
    edit->setInputMask(mask);
    edit->setText(text);
    return edit;
}

// captionLeft: the caption stands left of the box.
QCheckBox* addCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                       bool captionLeft, const QRect& geometry) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setChecked(checked);
    if (captionLeft) {
        // Right-to-left layout puts the tick box at the right end of the geometry and the caption
        // to its left.
        box->setLayoutDirection(Qt::RightToLeft);
    }
    return box;
}

} // namespace

// Builds the form group by group. Positions inside a group are relative to that group, not to the
// dialog. The values chosen stay in the public controls; nothing here copies them out or checks
// them.
TConfigForm::TConfigForm(QWidget* parent) : QDialog(parent, controls::dialogFlags) {
    using controls::addLabel;
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(482, 342);
    controls::fillBackground(this, controls::clBtnFace);

    OptionsGB = addGroup(this, "OptionsGB", QStringLiteral("Data"), {0, 16, 169, 153});
    BaudRateLabel = addLabel(OptionsGB, "BaudRateLabel", QStringLiteral("BaudRate:"), 8, 24);
    // The position in this list is the settings index: "300" is 0 and the initial "115200" is 10.
    // Inserting or reordering entries would change the meaning of indexes already kept, so a new
    // rate can only go at the end without disturbing them.
    BaudRateCB = addList(OptionsGB, "BaudRateCB",
                         {"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                          "57600", "115200", "230400", "460800", "921600"},
                         QStringLiteral("115200"), {72, 20, 89, 21});
    DataBitsLabel = addLabel(OptionsGB, "DataBitsLabel", QStringLiteral("Data Bits:"), 8, 54);
    // "7 bits" is index 0 and "8 bits" index 1: the index is not the number of bits.
    DataBitsCB = addList(OptionsGB, "DataBitsCB", {"7 bits", "8 bits"}, QStringLiteral("8 bits"),
                         {72, 50, 89, 21});
    StopBitsLabel = addLabel(OptionsGB, "StopBitsLabel", QStringLiteral("Stop Bits:"), 8, 84);
    StopBitsCB = addList(OptionsGB, "StopBitsCB", {"1 bit", "2 bits"}, QStringLiteral("1 bit"),
                         {72, 80, 89, 21});
    ParityLabel = addLabel(OptionsGB, "ParityLabel", QStringLiteral("Parity:"), 8, 114);
    // The indexes run from 0 for None to 4 for Space, and their order must stay as it is, like
    // that of the baud rates.
    ParityCB = addList(OptionsGB, "ParityCB", {"None", "Odd", "Even", "Mark", "Space"},
                       QStringLiteral("None"), {72, 110, 89, 21});

    // This group starts at x 167 while OptionsGB reaches to 0 + 169, so it covers the last 2
    // pixels of that group, right border included. It must be created after OptionsGB for that.
    FlowControlGB =
        addGroup(this, "FlowControlGB", QStringLiteral("Handshaking"), {167, 16, 186, 153});
    FlowControlLabel =
        addLabel(FlowControlGB, "FlowControlLabel", QStringLiteral("Flow Control:"), 8, 24);
    FlowControlCB =
        addList(FlowControlGB, "FlowControlCB", {"None", "RTS/CTS", "DTR/DSR", "XON/XOFF"},
                QStringLiteral("None"), {84, 20, 85, 21});
    RtsCB =
        addCheckBox(FlowControlGB, "RtsCB", QStringLiteral("RTS: "), true, true, {8, 54, 57, 17});
    DtrCB =
        addCheckBox(FlowControlGB, "DtrCB", QStringLiteral("DTR:"), true, true, {8, 80, 57, 17});

    // Despite the ending of its name this is a group box, the parent of the character fields
    // below. It starts at x 344 and covers the last 9 pixels of FlowControlGB, which ends at 167 +
    // 186 = 353.
    SpecialCharsCB =
        addGroup(this, "SpecialCharsCB", QStringLiteral("Special Chars"), {344, 16, 129, 153});
    XonLabel = addLabel(SpecialCharsCB, "XonLabel", QStringLiteral("XON:"), 8, 24);
    // "11" here and "13" for XOFF are the hexadecimal codes of the ASCII control characters
    // normally used as XON and XOFF.
    XonME =
        addMaskedEdit(SpecialCharsCB, "XonME", twoCharMask, QStringLiteral("11"), {52, 20, 33, 21});
    XoffLabel = addLabel(SpecialCharsCB, "XoffLabel", QStringLiteral("XOFF:"), 8, 52);
    XoffME = addMaskedEdit(SpecialCharsCB, "XoffME", twoCharMask, QStringLiteral("13"),
                           {52, 48, 33, 21});
    EventCharLabel = addLabel(SpecialCharsCB, "EventCharLabel", QStringLiteral("Event:"), 8, 80);
    EventCharME = addMaskedEdit(SpecialCharsCB, "EventCharME", twoCharMask, QStringLiteral("00"),
                                {52, 76, 33, 21});
    EventCharCB =
        addCheckBox(SpecialCharsCB, "EventCharCB", QString(), false, false, {92, 78, 17, 17});
    ErrorCharLabel = addLabel(SpecialCharsCB, "ErrorCharLabel", QStringLiteral("Error:"), 8, 108);
    ErrorCharME = addMaskedEdit(SpecialCharsCB, "ErrorCharME", twoCharMask, QStringLiteral("00"),
                                {52, 104, 33, 21});
    ErrorCharCB = addCheckBox(SpecialCharsCB, "ErrorCharCB", QStringLiteral("ErrorCharCB"), false,
                              false, {92, 106, 17, 17});
    // Both characters start unusable, like their unticked boxes.
    EventCharCBClick();
    ErrorCharCBClick();
    // clicked is emitted when the user clicks the box, not when code calls setChecked. Code that
    // loads stored settings into the boxes must therefore call these two slots itself, as the
    // constructor just did, or the edits keep their old enabled state.
    connect(EventCharCB, &QCheckBox::clicked, this, &TConfigForm::EventCharCBClick);
    connect(ErrorCharCB, &QCheckBox::clicked, this, &TConfigForm::ErrorCharCBClick);

    // The lower row starts at y 162 and the upper groups end at 16 + 153 = 169, so these groups,
    // created later, cover the upper row's bottom borders.
    TimeoutsGB = addGroup(this, "TimeoutsGB", QStringLiteral("Timeouts"), {0, 162, 177, 87});
    RxTimeoutLabel = addLabel(TimeoutsGB, "RxTimeoutLabel", QStringLiteral("RX (ms):"), 8, 24);
    RxTimeoutME = addMaskedEdit(TimeoutsGB, "RxTimeoutME", timeoutMask, QStringLiteral("300"),
                                {64, 20, 65, 21});
    TxTimeoutLabel = addLabel(TimeoutsGB, "TxTimeoutLabel", QStringLiteral("TX (ms):"), 8, 54);
    TxTimeoutME = addMaskedEdit(TimeoutsGB, "TxTimeoutME", timeoutMask, QStringLiteral("300"),
                                {64, 50, 65, 21});

    // Starts at x 167 and covers the right edge of TimeoutsGB, which reaches to 177.
    EventsGB = addGroup(this, "EventsGB", QStringLiteral("Events"), {167, 162, 179, 87});
    RxCharCB = addCheckBox(EventsGB, "RxCharCB", QStringLiteral("QV_EVENT_RXCHAR"), false, true,
                           {8, 24, 165, 17});
    ModemStatCB = addCheckBox(EventsGB, "ModemStatCB", QStringLiteral("QV_EVENT_MODEM_STAT"), false,
                              true, {8, 52, 165, 17});

    // A screen reader names each field by its label; the two character boxes have no caption of
    // their own to speak.
    const std::pair<QLabel*, QWidget*> captions[] = {{BaudRateLabel, BaudRateCB},
                                                     {DataBitsLabel, DataBitsCB},
                                                     {StopBitsLabel, StopBitsCB},
                                                     {ParityLabel, ParityCB},
                                                     {FlowControlLabel, FlowControlCB},
                                                     {XonLabel, XonME},
                                                     {XoffLabel, XoffME},
                                                     {EventCharLabel, EventCharME},
                                                     {ErrorCharLabel, ErrorCharME},
                                                     {RxTimeoutLabel, RxTimeoutME},
                                                     {TxTimeoutLabel, TxTimeoutME}};
    // A new labelled field needs its own row in the table above, or its label gets no buddy.
    for (const auto& [label, field] : captions)
        label->setBuddy(field);
    EventCharCB->setAccessibleName(QStringLiteral("Use the event character"));
    ErrorCharCB->setAccessibleName(QStringLiteral("Use the error character"));

    // OK is created before Cancel, and tab order follows the order of creation, so this order is
    // also the keyboard's.
    Button1 = controls::addButton(this, "Button1", QStringLiteral("OK"), {152, 272, 75, 25});
    Button2 = controls::addButton(this, "Button2", QStringLiteral("Cancel"), {272, 272, 75, 25});
    // Both buttons only close the dialog with a result. Cancel does not put earlier values back:
    // if the same object is shown again, its controls still hold the edits made before.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the state from the box and not from the signal, so it can also be called directly. The
// box, edit and label must exist by then. Disabling the edit keeps its text, so ticking the box
// again brings back the same characters.
void TConfigForm::EventCharCBClick() {
    const bool ticked = EventCharCB->isChecked();
    EventCharME->setEnabled(ticked);
    EventCharLabel->setEnabled(ticked);
}

// Works like EventCharCBClick on the error character's own three controls; the two pairs do not
// affect each other.
void TConfigForm::ErrorCharCBClick() {
    const bool ticked = ErrorCharCB->isChecked();
    ErrorCharME->setEnabled(ticked);
    ErrorCharLabel->setEnabled(ticked);
}

} // namespace runvela
