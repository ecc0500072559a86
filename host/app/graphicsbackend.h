#pragma once

// Picks Qt Quick's renderer before the first window exists. On a machine
// without a GPU render node, OpenGL would run on a CPU emulation that costs
// far more time and memory than Qt Quick's own software renderer for this
// flat interface. An explicit QT_QUICK_BACKEND or QSG_RHI_BACKEND wins.
void chooseSceneGraphBackend();

// Whether the decision above would use the software renderer; for tests.
bool prefersSoftwareRenderer(const char *renderNodeFolder);
