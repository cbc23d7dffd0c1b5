#pragma once
// Helpers to read and write node properties by key.

#include <mitkDataNode.h>
#include <mitkProperties.h>

#include <QString>

#include <string>

namespace Zelto
{
  namespace Property
  {
    // Whether the node's renderer-independent list has the key (the data's properties are not asked).
    bool HasProperty(const mitk::DataNode *node, const std::string &key);
    bool HasProperty(const mitk::DataNode *node, const char *key);
    bool HasProperty(const mitk::DataNode *node, const QString &key);

    // The string property under the key; empty when missing or not a string property.
    QString GetString(mitk::DataNode *node, const QString &key);
    // "<base>.<index>"
    QString GetKey(const QString &base, unsigned int index);
    QString GetString(itk::SmartPointer<mitk::DataNode> node, const QString &base, unsigned int index);

    template <typename T>
    void Set(mitk::DataNode *node, const char *key, T value);

    // Stores the value as an unsigned int property, renderer-independent (the form readers and
    // stored scenes expect). A value beyond the unsigned int range, or a null node, is refused
    // with a warning in the log and the property is left as it was.
    template <>
    void Set<unsigned long>(mitk::DataNode *node, const char *key, unsigned long value);
  } // namespace Property
} // namespace Zelto
