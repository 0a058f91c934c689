// SPDX-License-Identifier: GPL-3.0-or-later
#include "secondary_windows.h"

namespace runvela {

// Holds the four windows in process-wide raw pointers, null until CreateSecondaryWindows fills
// them and null again after DestroySecondaryWindows. A second creation without a destruction
// between would overwrite the pointers and lose the first windows.
TAboutBox* AboutBox = nullptr;
TConfigForm* ConfigForm = nullptr;
TInfoForm* InfoForm = nullptr;
TErrorForm* ErrorForm = nullptr;

void CreateSecondaryWindows() {
    AboutBox = new TAboutBox;
    ConfigForm = new TConfigForm;
    InfoForm = new TInfoForm;
    ErrorForm = new TErrorForm;
}

namespace {

// Taking the pointer by reference lets this clear the global itself. Deleting null does nothing,
// so destroying twice is harmless.
template <typename Window> void destroy(Window*& window) {
    delete window;
    window = nullptr;
}

} // namespace

void DestroySecondaryWindows() {
    destroy(ErrorForm);
    destroy(InfoForm);
    destroy(ConfigForm);
    destroy(AboutBox);
}

} // namespace runvela
