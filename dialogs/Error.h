// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error box.

#include "message_form.h"

namespace runvela {

class TErrorForm : public TMessageForm {
    Q_OBJECT
public:
    explicit TErrorForm(QWidget* parent = nullptr);
};

} // namespace runvela
