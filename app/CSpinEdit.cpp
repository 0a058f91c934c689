#include "CSpinEdit.h"

#include <QFocusEvent>
#include <QLineEdit>

#include <limits>

CSpinEdit::CSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    // The run reads ASCII digits and a minus sign, whatever digits the system locale writes.
    setLocale(QLocale::c());
    setValue(0);
}

void CSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

void CSpinEdit::focusOutEvent(QFocusEvent* event) {
    // Switching to another window or opening a menu leaves the control, not the text, alone.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        const QString typed = text();
        QSpinBox::focusOutEvent(event);
        setText(typed);
        return;
    }
    // A plain spin box would bring back its last value; this one falls back to 0. Group
    // separators make no whole number: "2,5" is not 25.
    bool whole = false;
    const int number = text().toInt(&whole, 10);
    setValue(whole ? number : 0);
    QSpinBox::focusOutEvent(event);
}
