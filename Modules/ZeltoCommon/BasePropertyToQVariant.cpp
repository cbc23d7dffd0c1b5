/*
 * Turns a node property into the QVariant a Qt item view shows: colours become a QColor, bools a
 * check state, strings, ints and floats their own value, and any other property its value as text.
 */
#include "BasePropertyToQVariant.h"

#include <mitkColorProperty.h>
#include <mitkProperties.h>
#include <mitkStringProperty.h>

#include <QColor>
#include <QString>

namespace Zelto
{
  namespace Common
  {
    QVariant BasePropertyToQVariant(mitk::BaseProperty *property)
    {
      if (!property)
        return QVariant();
      if (auto *colorProperty = dynamic_cast<mitk::ColorProperty *>(property))
      {
        const mitk::Color &c = colorProperty->GetColor();
        // Channels are scaled from 0..1 to 0..255 and truncated, so 0.5 gives 127; a channel
        // outside 0..1 makes the whole colour an invalid QColor.
        const int r = static_cast<int>(c[0] * 255.0);
        const int g = static_cast<int>(c[1] * 255.0);
        const int b = static_cast<int>(c[2] * 255.0);
        const auto inRange = [](int v) { return v >= 0 && v <= 255; };
        return QVariant(inRange(r) && inRange(g) && inRange(b) ? QColor(r, g, b) : QColor());
      }
      // True gives Qt::Checked (2) and false gives Qt::Unchecked (0), both stored as an int.
      if (auto *boolProperty = dynamic_cast<mitk::BoolProperty *>(property))
        return QVariant(static_cast<int>(boolProperty->GetValue() ? Qt::Checked : Qt::Unchecked));
      if (auto *stringProperty = dynamic_cast<mitk::StringProperty *>(property))
        return QVariant(QString::fromUtf8(stringProperty->GetValue()));
      if (auto *intProperty = dynamic_cast<mitk::IntProperty *>(property))
        return QVariant(intProperty->GetValue());
      if (auto *floatProperty = dynamic_cast<mitk::FloatProperty *>(property))
        return QVariant(floatProperty->GetValue());
      return QVariant(QString::fromStdString(property->GetValueAsString()));
    }
  } // namespace Common
} // namespace Zelto
