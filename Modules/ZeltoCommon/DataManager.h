#pragma once
// The one door to the scene: a small value type over a data storage it does not own.

#include <mitkDataNode.h>
#include <mitkDataStorage.h>
#include <mitkNodePredicateBase.h>

#include <QString>

#include <string>
#include <vector>

namespace Zelto
{
  // Removes the node when both are given and the storage holds it; its derivations stay.
  void RemoveNodeFromDataStorage(mitk::DataStorage *storage, const mitk::DataNode *node);

  class DataManager
  {
  public:
    // Key of the string property holding a node's identifier.
    static const char *UUIDPropertyName;

    explicit DataManager(mitk::DataStorage *storage);

    mitk::DataStorage *GetDataStorage() const { return dataStorage; }

    // Adds the node with the parent as its only source (null: top level).
    void AddNode(mitk::DataNode *node, mitk::DataNode *parent);
    void RemoveNode(const mitk::DataNode *node);
    // Moves the node, with its whole subtree, under another parent (null: top level). The storage
    // reports each member removed and added again, marked as being moved meanwhile
    // (mitk::DataStorage::IsBeingMoved), so that its listeners keep what they have for them.
    void ChangeParent(mitk::DataNode *node, mitk::DataNode *parent);
    // True while a ChangeParent takes the node out of this storage and puts it back.
    bool IsBeingMoved(const mitk::DataNode *node) const;
    // The first direct source, or null.
    mitk::DataNode *GetParent(const mitk::DataNode *node);
    void ShowAllParents(const mitk::DataNode *node);
    // Derivations (direct or all) in storage order; the node itself last when includeSelf.
    std::vector<mitk::DataNode *> GetNodesInTree(const mitk::DataNode *node, bool onlyDirect, bool includeSelf) const;
    void ShowAllChildren(const mitk::DataNode *node);
    void HideAllChildren(const mitk::DataNode *node);

    // By type: every descendant of the parent at any depth (or the whole storage without parent);
    // an empty type means any node.
    std::vector<mitk::DataNode *> GetAll(const std::string &type, const mitk::DataNode *parent) const;
    // By predicate: only the parent's direct children (or the whole storage without parent).
    std::vector<mitk::DataNode *> GetAll(mitk::NodePredicateBase *predicate, const mitk::DataNode *parent) const;
    void RemoveAll(const char *type, const mitk::DataNode *parent);
    // Removes every descendant of the node, keeps the node.
    void RemoveAllChildren(const mitk::DataNode *node);

    mitk::DataNode *GetNodeContainingThis(mitk::BaseData *data) const;

    // Gives the node a random identifier unless it has a non-empty one.
    void GiveUUID(mitk::DataNode *node) const;
    void CopyUUID(const mitk::DataNode *source, mitk::DataNode *destination, const char *key) const;
    // Nodes whose property `propertyName` equals the node's property `key`; none for an empty value.
    std::vector<mitk::DataNode *> AllNodesRelatedByUUID(const mitk::DataNode *node, const char *key,
                                                        const std::string &propertyName) const;
    // The one related node or null; throws a C string when there are several.
    mitk::DataNode *OnlyLinkedByUUID(const mitk::DataNode *node, const char *key,
                                     const std::string &propertyName) const;

    // The reference anatomy: the node whose bool "Anat" is true.
    void SetAnat(mitk::DataNode *node) const;
    mitk::DataNode *GetAnat() const;

    // The first name made from the pattern's "%1" and n = first, first + 1, ... (zero-padded to
    // width digits) that no node of the storage has. Throws std::invalid_argument without "%1".
    std::string FirstFreeName(const QString &pattern, unsigned int first, unsigned int width) const;

    bool AtLeastOneVisible(const std::string &type) const;
    // Nodes counted in the bounding box, less one.
    int NumberOfVisibleObjects() const;

  private:
    mitk::DataStorage *dataStorage;
  };
} // namespace Zelto
