#pragma once
// Named kinds of nodes, which the data manager's context-menu entries are declared for
// ("nodeDescriptorName" in a plug-in's plugin.xml). The workbench knows "Image", "ImageMask" (an
// image with "binary" on) and "Surface"; plug-ins add their own. Every node is "Unknown" as well,
// so entries for "Unknown" are offered on any node.

#include "mitkDataNode.h"
#include "mitkNodePredicateBase.h"

#include <QString>
#include <QStringList>

#include <vector>

class QmitkNodeDescriptorManager
{
public:
  static QmitkNodeDescriptorManager *GetInstance();

  // Adds a kind, or gives a known name a new predicate.
  void AddDescriptor(const QString &name, const mitk::NodePredicateBase *predicate);
  bool HasDescriptor(const QString &name) const;
  // The kinds the node belongs to, the last added first, and "Unknown" at the end.
  QStringList GetDescriptorNames(const mitk::DataNode *node) const;

private:
  QmitkNodeDescriptorManager();

  struct Descriptor
  {
    QString name;
    mitk::NodePredicateBase::ConstPointer predicate;
  };
  std::vector<Descriptor> m_Descriptors;
};
