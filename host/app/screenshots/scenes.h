#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One screen to render: a name and the steps that bring the window there.
// Each step is a JavaScript snippet evaluated in the root view's context,
// where `controller`, `root` and every type of the KelvoVPN module are
// visible, plus the driver's helpers:
//   find(objectName)      the first item with that object name
//   click(objectName)     a left click in the middle of that item
//   type(objectName, t)   sets the text of a text field
//   status(phase, text)   publishes a VPN status on the adapter's stream
// The driver lets the window settle between steps and before the grab.
struct Scene
{
    QString name;
    QStringList steps;
};

// Every screen, in the order the files are written. A new screen only
// needs a line here.
const std::vector<Scene> &allScenes();
