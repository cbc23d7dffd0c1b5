/*
 * Hands out sets of distinct colours from one file-wide generator and writes them onto nodes.
 */
#include "Color.h"

#include <mitkColorProperty.h>
#include <mitkDataNode.h>

#include <QRandomGenerator>
#include <QTime>

#include <cmath>

namespace Zelto
{
  namespace Color
  {
    namespace
    {
      QRandomGenerator generator(15);
    }

    void Seed(quint32 seed) { generator.seed(seed); }

    std::vector<QColor> GetNColors(unsigned int n)
    {
      std::vector<QColor> colors;
      colors.reserve(n);
      double hue = generator.generateDouble();
      // Re-seeding after the start hue is drawn makes the next call start from a clock-dependent
      // hue rather than from the fixed seed's sequence.
      generator.seed(static_cast<quint32>(QTime::currentTime().msec()));
      for (unsigned int i = 0; i < n; ++i)
      {
        // Each step adds about 0.618 of the hue circle and wraps at 1; a start of 0.5 gives 0.118,
        // 0.736, 0.354, so the first colour is one step past the start.
        hue = std::fmod(hue + 0.618033988749895, 1.0);
        QColor color;
        color.setHsvF(static_cast<float>(hue), 0.99f, 0.99f, 1.0f);
        colors.push_back(color.toRgb());
      }
      return colors;
    }

    void Apply(mitk::DataNode *node, const QColor &color)
    {
      const float r = static_cast<float>(color.redF());
      const float g = static_cast<float>(color.greenF());
      const float b = static_cast<float>(color.blueF());
      node->SetColor(r, g, b);
      if (node->GetProperty("binaryimage.selectedcolor") != nullptr)
        node->ReplaceProperty("binaryimage.selectedcolor", mitk::ColorProperty::New(r, g, b));
    }

    void ShuffleColors(std::vector<mitk::DataNode *> nodes)
    {
      // Apply dereferences each node, so every entry must be non-null.
      const auto colors = GetNColors(static_cast<unsigned int>(nodes.size()));
      for (size_t i = 0; i < nodes.size(); ++i)
        Apply(nodes[i], colors[i]);
    }
  } // namespace Color
} // namespace Zelto
