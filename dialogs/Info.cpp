// SPDX-License-Identifier: GPL-3.0-or-later
#include "Info.h"

#include "icons.h"

namespace runvela {

// Builds the warning box: a TMessageForm captioned "Warning", 260 pixels wide, with InfoIcon.
TInfoForm::TInfoForm(QWidget* parent)
    : TMessageForm(QStringLiteral("Warning"), 260, InfoIcon(), parent) {
    setObjectName(QStringLiteral("InfoForm"));
}

} // namespace runvela
