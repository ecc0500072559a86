#pragma once

#include <QSettings>

namespace kelvo::preferences {

// A QSettings file format that keeps each value's form: a JSON object of
// key -> value. (INI files read every flag back as text, which would make a
// flag and the text "true" indistinguishable.)
QSettings::Format jsonSettingsFormat();

} // namespace kelvo::preferences
