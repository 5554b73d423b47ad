// The icon of a node: its MIME type's theme icon, else the type's generic theme icon, else
// the platform's file or folder icon.
#pragma once

#include <QIcon>

namespace ftx {

class CDir;
QIcon NodeIcon(CDir& node);

}  // namespace ftx
