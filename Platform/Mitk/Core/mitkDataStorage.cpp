/*
 * Keeps the scene's nodes in an entry map keyed by node pointer and in an insertion-ordered list,
 * and records for each entry its direct sources and direct derivations, so every link made in Add
 * is undone from both ends in Remove. Queries walk those links with Collect, and Filter then puts
 * the nodes reached back into storage order by each entry's added counter before applying a
 * predicate. Remove marks the node while its RemoveNodeEvent runs, so a listener's nested Remove
 * of the same node returns at once. MoveScope keeps a count per node, so several scopes can mark
 * one node.
 */
#include "mitkDataStorage.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace mitk
{
  DataStorage::DataStorage() = default;

  DataStorage::~DataStorage() = default;

  void DataStorage::Add(DataNode *node, const SetOfObjects *parents)
  {
    if (!node)
      throw std::invalid_argument("DataStorage::Add: node is null");
    if (Exists(node))
      throw std::invalid_argument("DataStorage::Add: node '" + node->GetName() + "' is already in the storage");

    Entry entry;
    entry.node = node;
    // Pre-increment makes the first node's counter 1; the counter is never lowered, so it keeps
    // rising after removals and Filter can sort by it.
    entry.added = ++m_Added;
    if (parents)
    {
      for (const auto &parent : *parents)
      {
        const DataNode *p = parent.GetPointer();
        // A parent is linked only when it is non-null, is not the node itself, is already stored
        // and is not listed yet. For parents {A, A, X} with X not stored, sources becomes {A}.
        if (p && p != node && m_Entries.count(p) &&
            std::find(entry.sources.begin(), entry.sources.end(), p) == entry.sources.end())
          entry.sources.push_back(p);
      }
    }
    // Each source gets the node as a derivation so Remove can unlink it from both sides; the
    // sources are stored already, so operator[] finds their entries.
    for (const DataNode *p : entry.sources)
      m_Entries[p].derivations.push_back(node);
    // The entry goes in only after its sources are linked; the Exists check at the start means the
    // key is new.
    m_Entries.emplace(node, std::move(entry));
    m_Order.push_back(node);
    Modified();
    // Listeners run once the node and its links are in place, so they can already query its
    // sources.
    AddNodeEvent.Send(node);
  }

  void DataStorage::Add(DataNode *node, DataNode *parent)
  {
    // A one-element set, or an empty one for a null parent, so both overloads share the checks of
    // the first Add.
    auto parents = SetOfObjects::New();
    if (parent)
      parents->InsertElement(0, parent);
    Add(node, parents);
  }

  void DataStorage::Remove(const DataNode *node)
  {
    if (!node || !Exists(node) || m_BeingRemoved.count(node))
      return;
    // keep the node alive while listeners look at it
    DataNode::ConstPointer keepAlive = node;
    // The mark is cleared both when a listener throws (the exception is rethrown and the node
    // stays stored) and on normal return.
    m_BeingRemoved.insert(node);
    try
    {
      RemoveNodeEvent.Send(node);
    }
    catch (...)
    {
      m_BeingRemoved.erase(node);
      throw;
    }
    m_BeingRemoved.erase(node);

    // The entry is looked up again because listeners may have changed the storage during the
    // event.
    auto it = m_Entries.find(node);
    if (it == m_Entries.end())
      return; // a listener removed it already
    // Unlinks the node from each source's derivations and from each derivation's sources; the
    // derivations stay stored.
    for (const DataNode *p : it->second.sources)
    {
      auto &d = m_Entries[p].derivations;
      d.erase(std::remove(d.begin(), d.end(), node), d.end());
    }
    for (const DataNode *c : it->second.derivations)
    {
      auto &s = m_Entries[c].sources;
      s.erase(std::remove(s.begin(), s.end(), node), s.end());
    }
    // Erasing the entry drops the storage's reference to the node; keepAlive holds it until the
    // function returns.
    m_Entries.erase(it);
    // m_Order is searched linearly, so a removal costs time in proportion to the number of stored
    // nodes.
    m_Order.erase(std::remove(m_Order.begin(), m_Order.end(), node), m_Order.end());
    Modified();
  }

  void DataStorage::Remove(const SetOfObjects *nodes)
  {
    if (!nodes)
      return;
    // Each element goes through the single-node Remove, so null or unstored elements are skipped
    // one by one.
    for (const auto &node : *nodes)
      Remove(node.GetPointer());
  }

  bool DataStorage::Exists(const DataNode *node) const { return node && m_Entries.count(node) > 0; }

  bool DataStorage::IsBeingMoved(const DataNode *node) const { return node && m_BeingMoved.count(node) > 0; }

  // m_Storage is a smart pointer, so the storage lives at least as long as the scope.
  DataStorage::MoveScope::MoveScope(DataStorage *storage, std::vector<const DataNode *> nodes)
    : m_Storage(storage), m_Nodes(std::move(nodes))
  {
    // Counts, not flags: two scopes marking node A give it 2, and A stays marked until both are
    // destroyed. A null storage marks nothing.
    if (m_Storage)
      for (const DataNode *node : m_Nodes)
        ++m_Storage->m_BeingMoved[node];
  }

  DataStorage::MoveScope::~MoveScope()
  {
    if (!m_Storage)
      return;
    for (const DataNode *node : m_Nodes)
    {
      auto entry = m_Storage->m_BeingMoved.find(node);
      // A node is erased only when its count reaches zero; nodes with no count are passed over.
      if (entry != m_Storage->m_BeingMoved.end() && --entry->second == 0)
        m_Storage->m_BeingMoved.erase(entry);
    }
  }

  const DataStorage::Entry *DataStorage::Find(const DataNode *node) const
  {
    auto it = m_Entries.find(node);
    return it == m_Entries.end() ? nullptr : &it->second;
  }

  std::unordered_set<const DataNode *> DataStorage::Collect(const DataNode *start, bool followSources,
                                                             bool onlyDirect) const
  {
    std::unordered_set<const DataNode *> found;
    // Depth-first walk with an explicit stack. For A→B→C, derivations of A give {B, C}, or {B}
    // with onlyDirect, since then only start is expanded. The set keeps a node once even when
    // several paths reach it.
    std::vector<const DataNode *> pending{start};
    while (!pending.empty())
    {
      const DataNode *current = pending.back();
      pending.pop_back();
      const Entry *entry = Find(current);
      // An unknown or null start yields an empty set.
      if (!entry)
        continue;
      for (const DataNode *next : followSources ? entry->sources : entry->derivations)
      {
        // Skipping start keeps it out of its own result even when the links form a cycle.
        if (next == start || !found.insert(next).second)
          continue;
        if (!onlyDirect)
          pending.push_back(next);
      }
    }
    return found;
  }

  DataStorage::SetOfObjects::ConstPointer DataStorage::Filter(const std::unordered_set<const DataNode *> *members,
                                                              const NodePredicateBase *condition) const
  {
    auto result = SetOfObjects::New();
    // Only nodes that pass the condition take an index, so the result is numbered 0, 1, 2, …
    // without gaps.
    unsigned int index = 0;
    if (members)
    {
      // In the storage's order, without going through every node of the storage.
      std::vector<const Entry *> entries;
      // The members come in hash order; sorting their entries by added restores storage order
      // without scanning m_Order.
      entries.reserve(members->size());
      for (const DataNode *node : *members)
        entries.push_back(&m_Entries.at(node));
      std::sort(entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return a->added < b->added; });
      for (const Entry *entry : entries)
        if (!condition || condition->CheckNode(entry->node))
          result->InsertElement(index++, entry->node);
      return result.GetPointer();
    }
    for (const DataNode *node : m_Order)
    {
      if (condition && !condition->CheckNode(node))
        continue;
      result->InsertElement(index++, m_Entries.at(node).node);
    }
    return result.GetPointer();
  }

  DataStorage::SetOfObjects::ConstPointer DataStorage::GetAll() const { return Filter(nullptr, nullptr); }

  DataStorage::SetOfObjects::ConstPointer DataStorage::GetSubset(const NodePredicateBase *condition) const
  {
    return Filter(nullptr, condition);
  }

  DataStorage::SetOfObjects::ConstPointer DataStorage::GetSources(const DataNode *node,
                                                                  const NodePredicateBase *condition,
                                                                  bool onlyDirectSources) const
  {
    const auto members = Collect(node, true, onlyDirectSources);
    return Filter(&members, condition);
  }

  DataStorage::SetOfObjects::ConstPointer DataStorage::GetDerivations(const DataNode *node,
                                                                      const NodePredicateBase *condition,
                                                                      bool onlyDirectDerivations) const
  {
    const auto members = Collect(node, false, onlyDirectDerivations);
    return Filter(&members, condition);
  }

  // Example: m_Order A, B, C, D; listed {A, C}; node B. A matches others[0], so place becomes 1;
  // at B, C is still stored, so 1 is returned and B goes between A and C. This relies on listed
  // being in storage order.
  std::size_t DataStorage::PlaceInOrder(const std::vector<DataNode::Pointer> &listed, const DataNode *node) const
  {
    std::vector<const DataNode *> others;
    for (const auto &member : listed)
      if (member.GetPointer() != node)
        others.push_back(member.GetPointer());
    if (!Exists(node))
      return others.size();
    std::size_t place = 0;
    for (const DataNode *candidate : m_Order)
    {
      // those taken out for a move are passed where they stand
      while (place < others.size() && !Exists(others[place]))
        ++place;
      if (candidate == node)
        return place;
      if (place < others.size() && others[place] == candidate)
        ++place;
    }
    return place;
  }

  DataNode *DataStorage::GetNamedNode(const char *name) const
  {
    if (!name)
      return nullptr;
    // Linear search in storage order, so of two nodes with one name the earlier added is returned.
    for (const DataNode *node : m_Order)
      if (node->GetName() == name)
        return m_Entries.at(node).node.GetPointer();
    return nullptr;
  }

  DataNode *DataStorage::GetNode(const NodePredicateBase *condition) const
  {
    // With no condition the first added node is returned; null on an empty storage.
    for (const DataNode *node : m_Order)
      if (!condition || condition->CheckNode(node))
        return m_Entries.at(node).node.GetPointer();
    return nullptr;
  }

  DataNode *DataStorage::GetNamedDerivedNode(const char *name, const DataNode *sourceNode,
                                             bool onlyDirectDerivations) const
  {
    if (!name)
      return nullptr;
    // The derivations come in storage order, so the earliest added match wins; a sourceNode that
    // is not stored yields none.
    auto derivations = GetDerivations(sourceNode, nullptr, onlyDirectDerivations);
    for (const auto &node : *derivations)
      if (node->GetName() == name)
        return node.GetPointer();
    return nullptr;
  }
} // namespace mitk
