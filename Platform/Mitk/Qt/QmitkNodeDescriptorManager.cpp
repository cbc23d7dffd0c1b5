/*
 * A process-wide list of named node predicates in the order added. AddDescriptor appends, or swaps
 * a known name's predicate in place, while HasDescriptor and GetDescriptorNames look names up and
 * test nodes against the list, with "Unknown" answered without ever being stored.
 */
#include "QmitkNodeDescriptorManager.h"

#include "mitkNodePredicates.h"
#include "mitkProperties.h"

QmitkNodeDescriptorManager *QmitkNodeDescriptorManager::GetInstance()
{
  static QmitkNodeDescriptorManager manager;
  return &manager;
}

QmitkNodeDescriptorManager::QmitkNodeDescriptorManager()
{
  auto image = mitk::NodePredicateDataType::New("Image");
  AddDescriptor(QStringLiteral("Image"), image);
  AddDescriptor(QStringLiteral("ImageMask"),
                mitk::NodePredicateAnd::New(image, mitk::NodePredicateProperty::New("binary", mitk::BoolProperty::New(true))));
  AddDescriptor(QStringLiteral("Surface"), mitk::NodePredicateDataType::New("Surface"));
}

void QmitkNodeDescriptorManager::AddDescriptor(const QString &name, const mitk::NodePredicateBase *predicate)
{
  // An empty name or a null predicate is ignored.
  if (name.isEmpty() || !predicate)
    return;
  for (Descriptor &descriptor : m_Descriptors)
    if (descriptor.name == name)
    {
      // The name keeps its place, so its order in GetDescriptorNames stays.
      descriptor.predicate = predicate;
      return;
    }
  m_Descriptors.push_back({name, predicate});
}

bool QmitkNodeDescriptorManager::HasDescriptor(const QString &name) const
{
  if (name == QLatin1String("Unknown"))
    return true;
  for (const Descriptor &descriptor : m_Descriptors)
    if (descriptor.name == name)
      return true;
  return false;
}

QStringList QmitkNodeDescriptorManager::GetDescriptorNames(const mitk::DataNode *node) const
{
  QStringList names;
  if (!node)
    return names;
  // Walked from the end: a binary image gives "ImageMask", "Image", "Unknown".
  for (auto it = m_Descriptors.rbegin(); it != m_Descriptors.rend(); ++it)
    if (it->predicate->CheckNode(node))
      names << it->name;
  names << QStringLiteral("Unknown");
  return names;
}
