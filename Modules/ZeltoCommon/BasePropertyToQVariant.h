#pragma once
// A node property as a QVariant, as Qt item views show it (a bool becomes a check state).

#include <QVariant>

namespace mitk
{
  class BaseProperty;
}

namespace Zelto
{
  namespace Common
  {
    QVariant BasePropertyToQVariant(mitk::BaseProperty *property);
  }
} // namespace Zelto
