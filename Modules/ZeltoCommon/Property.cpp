/*
 * Reads and writes node properties by key, checking for null nodes and keys and for unsigned
 * values too wide to store.
 */
#include "Property.h"

#include <mitkLog.h>

#include <limits>

namespace Zelto
{
  namespace Property
  {
    bool HasProperty(const mitk::DataNode *node, const std::string &key)
    {
      return node != nullptr && node->GetPropertyList()->GetProperty(key) != nullptr;
    }

    bool HasProperty(const mitk::DataNode *node, const char *key)
    {
      // A null key answers false instead of building a string from null.
      return key != nullptr && HasProperty(node, std::string(key));
    }

    bool HasProperty(const mitk::DataNode *node, const QString &key) { return HasProperty(node, key.toStdString()); }

    QString GetString(mitk::DataNode *node, const QString &key)
    {
      std::string value;
      // The key is passed as UTF-8, and a null node also gives an empty QString.
      if (!node || !node->GetStringProperty(key.toUtf8().constData(), value))
        return QString();
      return QString::fromStdString(value);
    }

    // For example, base "label" and index 3 give "label.3".
    QString GetKey(const QString &base, unsigned int index) { return QString("%1.%2").arg(base, QString::number(index)); }

    QString GetString(itk::SmartPointer<mitk::DataNode> node, const QString &base, unsigned int index)
    {
      return GetString(node.GetPointer(), GetKey(base, index));
    }

    template <>
    void Set<unsigned long>(mitk::DataNode *node, const char *key, unsigned long value)
    {
      // `name` serves only the log messages, so a null key prints as empty.
      const char *name = key ? key : "";
      if (!node)
      {
        MITK_WARN("ZeltoCommon") << "Property \"" << name << "\" not set: no node";
        return;
      }
      // Where unsigned long is 64 bits, 4294967295 is still stored and 4294967296 is refused;
      // where it is 32 bits, every value fits.
      if (value > std::numeric_limits<unsigned int>::max())
      {
        MITK_WARN("ZeltoCommon") << "Property \"" << name << "\" of \"" << node->GetName() << "\" not set: " << value
                                 << " does not fit an unsigned int";
        return;
      }
      node->SetProperty(key, mitk::UIntProperty::New(static_cast<unsigned int>(value)));
    }
  } // namespace Property
} // namespace Zelto
