#include "editor/shell/kul_platform.h"

void KULOnLoad() {}

int KULSystemColourSchemeMode() { return 0; }

int KULSupportsSystemColourSchemeMode() { return 0; }

void KULOpenAudioSettingsDialog(std::function<void(int)> done) {
    if (done) done(0);
}

void KULCloseWindow() {}
