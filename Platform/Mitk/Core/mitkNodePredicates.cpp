/*
 * Implements the standard node predicates. Leaf predicates test a node's property, the class name
 * of its data, or the identity of its data, and throw std::invalid_argument on a null node.
 * Composite predicates combine the CheckNode results of their children: And stops at the first
 * false, Or stops at the first true, and Not negates its single child. A composite with no
 * children throws before the node itself is checked.
 */
#include "mitkNodePredicates.h"

#include "mitkBaseData.h"
#include "mitkDataNode.h"

#include <algorithm>
#include <stdexcept>

namespace mitk
{
  // A null key becomes the empty string, so m_Key.c_str() is always a valid pointer.
  NodePredicateProperty::NodePredicateProperty(const char *key, BaseProperty *value, const BaseRenderer *renderer)
    : m_Key(key ? key : ""), m_Value(value), m_Renderer(renderer)
  {
  }

  bool NodePredicateProperty::CheckNode(const DataNode *node) const
  {
    if (!node)
      throw std::invalid_argument("NodePredicateProperty: invalid node");
    BaseProperty *property = node->GetProperty(m_Key.c_str(), m_Renderer);
    if (!property)
      return false;
    // Without a value, the property only has to exist.
    if (m_Value.IsNull())
      return true;
    // The comparison dereferences both properties, so it compares values, not pointers.
    return *property == *m_Value;
  }

  bool NodePredicateDataType::CheckNode(const DataNode *node) const
  {
    if (!node)
      throw std::invalid_argument("NodePredicateDataType: invalid node");
    BaseData *data = node->GetData();
    // The class name must match exactly, so a derived data class does not match.
    // TNodePredicateDataType accepts derived classes.
    return data != nullptr && m_ValidDataType == data->GetNameOfClass();
  }

  bool NodePredicateData::CheckNode(const DataNode *node) const
  {
    if (!node)
      throw std::invalid_argument("NodePredicateData: invalid node");
    // This compares pointer identity. A null m_DataObject matches nodes that have no data.
    return node->GetData() == m_DataObject;
  }

  void NodePredicateCompositeBase::AddPredicate(const NodePredicateBase *predicate)
  {
    // Nulls are skipped, so a composite built only from nulls stays empty and throws when it is
    // checked.
    if (!predicate)
      return;
    m_ChildPredicates.push_back(predicate);
    Modified();
  }

  void NodePredicateCompositeBase::RemovePredicate(const NodePredicateBase *predicate)
  {
    // Duplicates are allowed by AddPredicate, so this removes only the first occurrence of the
    // pointer.
    auto it = std::find(m_ChildPredicates.begin(), m_ChildPredicates.end(), predicate);
    if (it == m_ChildPredicates.end())
      return;
    m_ChildPredicates.erase(it);
    Modified();
  }

  NodePredicateAnd::NodePredicateAnd(const NodePredicateBase *p1, const NodePredicateBase *p2)
  {
    AddPredicate(p1);
    AddPredicate(p2);
  }

  NodePredicateAnd::NodePredicateAnd(const NodePredicateBase *p1, const NodePredicateBase *p2,
                                     const NodePredicateBase *p3)
  {
    AddPredicate(p1);
    AddPredicate(p2);
    AddPredicate(p3);
  }

  bool NodePredicateAnd::CheckNode(const DataNode *node) const
  {
    if (m_ChildPredicates.empty())
      throw std::invalid_argument("NodePredicateAnd: no child predicates available");
    if (!node)
      throw std::invalid_argument("NodePredicateAnd: invalid node");
    // Children after the first false are not evaluated.
    for (const auto &p : m_ChildPredicates)
      if (!p->CheckNode(node))
        return false;
    return true;
  }

  NodePredicateOr::NodePredicateOr(const NodePredicateBase *p1, const NodePredicateBase *p2)
  {
    AddPredicate(p1);
    AddPredicate(p2);
  }

  NodePredicateOr::NodePredicateOr(const NodePredicateBase *p1, const NodePredicateBase *p2,
                                   const NodePredicateBase *p3)
  {
    AddPredicate(p1);
    AddPredicate(p2);
    AddPredicate(p3);
  }

  bool NodePredicateOr::CheckNode(const DataNode *node) const
  {
    if (m_ChildPredicates.empty())
      throw std::invalid_argument("NodePredicateOr: no child predicates available");
    if (!node)
      throw std::invalid_argument("NodePredicateOr: invalid node");
    // Children after the first true are not evaluated.
    for (const auto &p : m_ChildPredicates)
      if (p->CheckNode(node))
        return true;
    return false;
  }

  // Inside this constructor the call resolves to NodePredicateNot::AddPredicate.
  NodePredicateNot::NodePredicateNot(const NodePredicateBase *predicate) { AddPredicate(predicate); }

  void NodePredicateNot::AddPredicate(const NodePredicateBase *predicate)
  {
    if (!predicate)
      return;
    // Clearing first keeps at most one child. A null argument returns above, so the current child
    // stays.
    m_ChildPredicates.clear();
    NodePredicateCompositeBase::AddPredicate(predicate);
  }

  bool NodePredicateNot::CheckNode(const DataNode *node) const
  {
    if (m_ChildPredicates.empty())
      throw std::invalid_argument("NodePredicateNot: no child predicate available");
    if (!node)
      throw std::invalid_argument("NodePredicateNot: invalid node");
    return !m_ChildPredicates.front()->CheckNode(node);
  }
} // namespace mitk
