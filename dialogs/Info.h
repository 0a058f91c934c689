// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The warning box.

#include "message_form.h"

namespace runvela {

class TInfoForm : public TMessageForm {
    Q_OBJECT
public:
    explicit TInfoForm(QWidget* parent = nullptr);
};

} // namespace runvela
