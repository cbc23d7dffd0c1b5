#pragma once
// A node's name as a widget shows it (a tree, a chooser, the heading of a text): at most
// QmitkShownNameLength characters, a longer name cut there and ended with an ellipsis. The node
// keeps its whole name; only what is drawn is cut, so that nothing a widget does grows with the
// name's length.

#include <QString>

#include <string>

namespace mitk
{
  class DataNode;
}

// Characters of a name a widget shows, the ellipsis of a cut name included.
constexpr int QmitkShownNameLength = 256;

// The name (UTF-8) as shown; only its first bytes are read.
QString QmitkShownName(const std::string &name);
// The node's name as shown; empty for null.
QString QmitkShownName(const mitk::DataNode *node);
