// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the program's name, version and maker.

#include <QDialog>

class QLabel;
class QPushButton;

namespace runvela {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* OKButton = nullptr; // default button; accepts

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace runvela
