/*
 * Reports light mode and no system colour scheme to follow.
 */
#include "editor/shell/kul_platform.h"

void KULOnLoad() {}

int KULSystemColourSchemeMode() { return 0; }

int KULSupportsSystemColourSchemeMode() { return 0; }
