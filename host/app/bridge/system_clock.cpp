/*
 * Wall-clock milliseconds since the Unix epoch, taken from Qt.
 */
#include "system_clock.h"

#include <QDateTime>

namespace kelvo::bridge {

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace kelvo::bridge
