// The window hooks of the plug-in (and of the test programs): a host owns the windows, so
// there is no settings dialog to open and no window of ours to close.
#include "editor/shell/kul_platform.h"

bool KULOpenAudioSettingsDialog(std::function<void(int)>&& onClose) { return false; }

void KULCloseWindow() {}
