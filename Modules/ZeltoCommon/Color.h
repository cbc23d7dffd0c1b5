#pragma once
// Distinct, well-saturated colours for sets of nodes.

#include <QColor>
#include <QtGlobal>

#include <vector>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  namespace Color
  {
    // n colours whose hues step by the golden ratio from a random start. The generator starts
    // from a fixed seed when the library loads and is re-seeded from the clock on every call, so
    // consecutive requests give different colours.
    std::vector<QColor> GetNColors(unsigned int n);
    // Sets the node's "color"; replaces "binaryimage.selectedcolor" by the same colour when the
    // node (or its data) has one.
    void Apply(mitk::DataNode *node, const QColor &color);
    // One colour of GetNColors for each node, in order.
    void ShuffleColors(std::vector<mitk::DataNode *> nodes);
    // Re-seeds the colour generator (the library seeds it with 15 when it loads).
    void Seed(quint32 seed);
  } // namespace Color
} // namespace Zelto
