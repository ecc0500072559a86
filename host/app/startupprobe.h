#pragma once

class QQuickWindow;

// With KELVO_STARTUP_PROBE set in the environment, prints the monotonic
// clock at the window's first frame ("first-frame-monotonic-ns N") and the
// resident memory a moment later ("resident-kb N"), then quits. The start-up
// benchmark reads these lines.
void installStartupProbe(QQuickWindow *window);
