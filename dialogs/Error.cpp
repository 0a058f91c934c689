// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"

#include "icons.h"

namespace runvela {

// Builds the error box: a TMessageForm captioned "Error", 259 pixels wide, with ErrorIcon.
TErrorForm::TErrorForm(QWidget* parent)
    : TMessageForm(QStringLiteral("Error"), 259, ErrorIcon(), parent) {
    setObjectName(QStringLiteral("ErrorForm"));
}

} // namespace runvela
