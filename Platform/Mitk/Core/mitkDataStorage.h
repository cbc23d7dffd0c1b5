#pragma once
// The scene: the nodes and the source/derivation relations between them.
// Every result set lists nodes in the order they were added. Events are sent synchronously:
// AddNodeEvent after a node was added, RemoveNodeEvent before it leaves. Removing a node
// leaves its derivations in the storage, now without that source.

#include "mitkDataNode.h"
#include "mitkMessage.h"
#include "mitkNodePredicateBase.h"

#include <itkVectorContainer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mitk
{
  class DataStorage : public itk::Object
  {
  public:
    mitkClassMacroItkParent(DataStorage, itk::Object);

    using SetOfObjects = itk::VectorContainer<unsigned int, DataNode::Pointer>;

    // Adds a node with the given sources. Throws std::invalid_argument for a null node or one
    // already in the storage; sources that are not in the storage are ignored.
    virtual void Add(DataNode *node, const SetOfObjects *parents = nullptr);
    void Add(DataNode *node, DataNode *parent);

    // Removes a node that is in the storage; anything else is ignored.
    virtual void Remove(const DataNode *node);
    void Remove(const SetOfObjects *nodes);

    bool Exists(const DataNode *node) const;

    // A node cannot be given other sources in place: it is moved by taking it out and adding it
    // again, which sends RemoveNodeEvent and AddNodeEvent. While a MoveScope of this storage marks
    // the node, IsBeingMoved tells the listeners that the removal is a move, so that what they
    // keep for the node (a row, a choice, a record) stays.
    bool IsBeingMoved(const DataNode *node) const;
    class MoveScope
    {
    public:
      MoveScope(DataStorage *storage, std::vector<const DataNode *> nodes);
      ~MoveScope();
      MoveScope(const MoveScope &) = delete;
      MoveScope &operator=(const MoveScope &) = delete;

    private:
      DataStorage::Pointer m_Storage;
      std::vector<const DataNode *> m_Nodes;
    };

    SetOfObjects::ConstPointer GetAll() const;
    SetOfObjects::ConstPointer GetSubset(const NodePredicateBase *condition) const;
    SetOfObjects::ConstPointer GetSources(const DataNode *node, const NodePredicateBase *condition = nullptr,
                                          bool onlyDirectSources = true) const;
    SetOfObjects::ConstPointer GetDerivations(const DataNode *node, const NodePredicateBase *condition = nullptr,
                                              bool onlyDirectDerivations = true) const;

    // Where the node goes in a list of other nodes kept in storage order (the node itself, when
    // listed, is left out of the count): after every listed node that comes before it in the
    // storage. Listed nodes that the storage does not hold (they are being moved) keep their
    // place; the end of the list for a node the storage does not hold.
    std::size_t PlaceInOrder(const std::vector<DataNode::Pointer> &listed, const DataNode *node) const;

    // First node, in storage order, with the name / matching the condition; null when none.
    DataNode *GetNamedNode(const char *name) const;
    DataNode *GetNamedNode(const std::string &name) const { return GetNamedNode(name.c_str()); }
    DataNode *GetNode(const NodePredicateBase *condition = nullptr) const;
    DataNode *GetNamedDerivedNode(const char *name, const DataNode *sourceNode, bool onlyDirectDerivations = true) const;
    template <class DataType>
    DataType *GetNamedObject(const char *name) const
    {
      DataNode *node = GetNamedNode(name);
      return node ? dynamic_cast<DataType *>(node->GetData()) : nullptr;
    }

    Message1<const DataNode *> AddNodeEvent;
    Message1<const DataNode *> RemoveNodeEvent;
    // Sent by the scene reader before it adds the first node of a scene, with the nodes it is
    // about to add (in the order it adds them), and once every one of them is in the storage
    // (after their AddNodeEvents); what waits for a scene's last node can end then. The two come
    // in pairs, also when adding a node fails.
    Message1<const SetOfObjects *> SceneLoadingEvent;
    Message1<const SetOfObjects *> SceneLoadedEvent;

  protected:
    DataStorage();
    ~DataStorage() override;

  private:
    struct Entry
    {
      DataNode::Pointer node;
      std::uint64_t added = 0; // rises with every node added: the storage's order
      std::vector<const DataNode *> sources;
      std::vector<const DataNode *> derivations;
    };

    const Entry *Find(const DataNode *node) const;
    // Nodes reached through `sources` or `derivations`, as set members.
    std::unordered_set<const DataNode *> Collect(const DataNode *start, bool followSources, bool onlyDirect) const;
    SetOfObjects::ConstPointer Filter(const std::unordered_set<const DataNode *> *members,
                                      const NodePredicateBase *condition) const;

    std::vector<const DataNode *> m_Order;
    std::uint64_t m_Added = 0;
    std::unordered_map<const DataNode *, Entry> m_Entries;
    std::unordered_set<const DataNode *> m_BeingRemoved;
    // Nodes marked by MoveScopes, with the number of scopes marking each.
    std::unordered_map<const DataNode *, int> m_BeingMoved;
  };

  // A data storage of its own, not bound to any application.
  class StandaloneDataStorage : public DataStorage
  {
  public:
    mitkClassMacro(StandaloneDataStorage, DataStorage);
    itkFactorylessNewMacro(Self);

  protected:
    StandaloneDataStorage() = default;
  };
} // namespace mitk
