// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The points box: a whole-number spin box without bounds whose text the program reads and writes
// as any string. Leaving it keeps a whole number as typed; any other text becomes "0".

#include <QSpinBox>

class CSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit CSpinEdit(QWidget* parent = nullptr);

    // Shown as given, whole number or not; text() reads it back.
    void setText(const QString& text);

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
