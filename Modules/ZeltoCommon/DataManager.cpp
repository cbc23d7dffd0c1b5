/*
 * Wraps a data storage with tree-shaped queries and edits, where a node's parent is its first
 * source and its children are its derivations. Searches turn type names or property values into
 * predicates from Predicate and return plain node pointers, which the storage keeps alive. Nodes
 * are linked to one another by identifier strings stored as properties, and the reference anatomy
 * is whichever node carries a true "Anat". Most members dereference the storage pointer unchecked,
 * so it must be non-null and outlive the manager.
 */
#include "DataManager.h"

#include "Predicate.h"

#include <mitkNodePredicates.h>
#include <mitkProperties.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <stdexcept>
#include <utility>

namespace Zelto
{
  namespace
  {
    std::vector<mitk::DataNode *> ToVector(const mitk::DataStorage::SetOfObjects *set)
    {
      std::vector<mitk::DataNode *> nodes;
      if (!set)
        return nodes;
      nodes.reserve(set->Size());
      for (const auto &node : *set)
        nodes.push_back(node.GetPointer());
      return nodes;
    }
  } // namespace

  const char *DataManager::UUIDPropertyName = "UUID";

  void RemoveNodeFromDataStorage(mitk::DataStorage *storage, const mitk::DataNode *node)
  {
    if (storage && node && storage->Exists(node))
      storage->Remove(node);
  }

  DataManager::DataManager(mitk::DataStorage *storage) : dataStorage(storage) {}

  void DataManager::AddNode(mitk::DataNode *node, mitk::DataNode *parent) { dataStorage->Add(node, parent); }

  void DataManager::RemoveNode(const mitk::DataNode *node) { RemoveNodeFromDataStorage(dataStorage, node); }

  void DataManager::ChangeParent(mitk::DataNode *node, mitk::DataNode *parent)
  {
    // Moving a node to its current first source does nothing, so nothing is reported removed or
    // added.
    if (GetParent(node) == parent)
      return;

    // The storage cannot relink a node: re-adding it would cut it from its own children. So the
    // whole subtree leaves (deepest first) and comes back in its former order with its former
    // sources, the moved node now under the new parent.
    struct Member
    {
      mitk::DataNode::Pointer node;
      mitk::DataStorage::SetOfObjects::ConstPointer sources;
    };
    std::vector<Member> subtree;
    // Every derivation at any depth is paired with its sources now, because the storage cannot
    // report them once the node is removed.
    auto descendants = dataStorage->GetDerivations(node, nullptr, false);
    for (const auto &descendant : *descendants)
      subtree.push_back({descendant, dataStorage->GetSources(descendant)});

    // The storage may hold the only reference, and this pointer keeps the node alive between its
    // removal and its return; the subtree's smart pointers do the same for each descendant.
    mitk::DataNode::Pointer keepAlive = node;
    std::vector<const mitk::DataNode *> members{node};
    for (const auto &member : subtree)
      members.push_back(member.node);
    // Every member is marked as being moved for as long as `mark` lives, which spans all the
    // removals and additions below.
    const mitk::DataStorage::MoveScope mark(dataStorage, std::move(members));
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
      RemoveNode(it->node);
    // The moved node goes last, after its whole subtree is out.
    RemoveNode(node);
    AddNode(node, parent);
    for (const auto &member : subtree)
      if (!dataStorage->Exists(member.node))
        dataStorage->Add(member.node, member.sources);
  }

  bool DataManager::IsBeingMoved(const mitk::DataNode *node) const
  {
    return dataStorage && dataStorage->IsBeingMoved(node);
  }

  mitk::DataNode *DataManager::GetParent(const mitk::DataNode *node)
  {
    auto sources = dataStorage->GetSources(node, nullptr, true);
    // Only direct sources count; with several, the first one the storage returns wins.
    return sources->Size() > 0 ? sources->ElementAt(0).GetPointer() : nullptr;
  }

  void DataManager::ShowAllParents(const mitk::DataNode *node)
  {
    // Walks up by first sources to the top, showing each ancestor, and leaves the node itself as
    // it is.
    for (mitk::DataNode *parent = GetParent(node); parent != nullptr; parent = GetParent(parent))
      parent->SetVisibility(true);
  }

  std::vector<mitk::DataNode *> DataManager::GetNodesInTree(const mitk::DataNode *node, bool onlyDirect,
                                                            bool includeSelf) const
  {
    auto nodes = ToVector(dataStorage->GetDerivations(node, nullptr, onlyDirect));
    if (includeSelf)
      nodes.push_back(const_cast<mitk::DataNode *>(node));
    return nodes;
  }

  void DataManager::ShowAllChildren(const mitk::DataNode *node)
  {
    for (mitk::DataNode *child : GetNodesInTree(node, false, false))
      child->SetVisibility(true);
  }

  void DataManager::HideAllChildren(const mitk::DataNode *node)
  {
    for (mitk::DataNode *child : GetNodesInTree(node, false, false))
      child->SetVisibility(false);
  }

  std::vector<mitk::DataNode *> DataManager::GetAll(const std::string &type, const mitk::DataNode *parent) const
  {
    itk::SmartPointer<mitk::NodePredicateBase> condition;
    // An empty type leaves `condition` null, which selects every node.
    if (!type.empty())
      condition = Predicate::GetPredicateFor(type);
    if (parent)
      return ToVector(dataStorage->GetDerivations(parent, condition, false));
    return ToVector(condition ? dataStorage->GetSubset(condition) : dataStorage->GetAll());
  }

  std::vector<mitk::DataNode *> DataManager::GetAll(mitk::NodePredicateBase *predicate,
                                                    const mitk::DataNode *parent) const
  {
    if (parent)
      return ToVector(dataStorage->GetDerivations(parent, predicate, true));
    return ToVector(dataStorage->GetSubset(predicate));
  }

  void DataManager::RemoveAll(const char *type, const mitk::DataNode *parent)
  {
    // hold the nodes: removing one may release another's last reference
    std::vector<mitk::DataNode::Pointer> nodes;
    // A null type is read as empty, so every node, or every descendant of `parent`, is removed.
    for (mitk::DataNode *node : GetAll(std::string(type ? type : ""), parent))
      nodes.emplace_back(node);
    for (const auto &node : nodes)
      RemoveNode(node);
  }

  void DataManager::RemoveAllChildren(const mitk::DataNode *node) { RemoveAll("", node); }

  mitk::DataNode *DataManager::GetNodeContainingThis(mitk::BaseData *data) const
  {
    auto predicate = mitk::NodePredicateData::New(data);
    // Returns the first node holding exactly this data object, or null.
    return dataStorage->GetNode(predicate);
  }

  void DataManager::GiveUUID(mitk::DataNode *node) const
  {
    std::string current;
    if (node->GetStringProperty(UUIDPropertyName, current) && !current.empty())
      return;
    // version 4, variant 1, from the system's random source (getrandom)
    boost::uuids::random_generator_pure generator;
    node->SetStringProperty(UUIDPropertyName, boost::uuids::to_string(generator()));
  }

  void DataManager::CopyUUID(const mitk::DataNode *source, mitk::DataNode *destination, const char *key) const
  {
    std::string value;
    // A source without an identifier leaves `value` empty, and the destination then gets an empty
    // string under `key`.
    source->GetStringProperty(UUIDPropertyName, value);
    destination->SetStringProperty(key, value);
  }

  std::vector<mitk::DataNode *> DataManager::AllNodesRelatedByUUID(const mitk::DataNode *node, const char *key,
                                                                   const std::string &propertyName) const
  {
    std::string value;
    node->GetStringProperty(key, value);
    // an empty identifier links nothing (it would match every node holding an empty one)
    if (value.empty())
      return {};
    auto predicate = Predicate::Property(propertyName.c_str(), value);
    return GetAll(predicate, nullptr);
  }

  mitk::DataNode *DataManager::OnlyLinkedByUUID(const mitk::DataNode *node, const char *key,
                                                const std::string &propertyName) const
  {
    auto nodes = AllNodesRelatedByUUID(node, key, propertyName);
    if (nodes.empty())
      return nullptr;
    if (nodes.size() > 1)
      throw "More than one node is linked to this UUID.";
    return nodes.front();
  }

  void DataManager::SetAnat(mitk::DataNode *node) const
  {
    auto marked = Predicate::Property("Anat", true);
    // Every current holder loses the mark first, so the mark moves instead of multiplying; a null
    // node only clears it.
    for (mitk::DataNode *anat : GetAll(marked, nullptr))
      anat->GetPropertyList()->DeleteProperty("Anat");
    if (node)
      node->SetBoolProperty("Anat", true);
  }

  // Returns the first marked node the storage finds, or null.
  mitk::DataNode *DataManager::GetAnat() const { return dataStorage->GetNode(Predicate::Property("Anat", true)); }

  std::string DataManager::FirstFreeName(const QString &pattern, unsigned int first, unsigned int width) const
  {
    if (!pattern.contains(QLatin1String("%1")))
      throw std::invalid_argument("FirstFreeName: the pattern has no \"%1\": " + pattern.toStdString());
    // With pattern "Seg %1", first 1 and width 3, the loop tries "Seg 001", then "Seg 002" while
    // the name is taken; wider numbers are not cut, so 1000 gives "Seg 1000". The loop ends only
    // on a free name.
    for (unsigned int n = first;; ++n)
    {
      const std::string name =
        pattern.arg(static_cast<qulonglong>(n), static_cast<int>(width), 10, QLatin1Char('0')).toUtf8().toStdString();
      if (dataStorage->GetNamedNode(name) == nullptr)
        return name;
    }
  }

  bool DataManager::AtLeastOneVisible(const std::string &type) const
  {
    // Helper objects count too, because notHelper is false.
    return Predicate::AtLeastOne(type, dataStorage, true, false);
  }

  int DataManager::NumberOfVisibleObjects() const
  {
    // A node without the property is counted, and only an explicit false excludes it. With three
    // counted nodes the result is 2, and an empty storage gives -1.
    auto excluded = mitk::NodePredicateProperty::New("includeInBoundingBox", mitk::BoolProperty::New(false));
    auto counted = mitk::NodePredicateNot::New(excluded);
    return static_cast<int>(dataStorage->GetSubset(counted)->Size()) - 1;
  }
} // namespace Zelto
