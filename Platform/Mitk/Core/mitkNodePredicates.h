/*
 * Declares the standard predicates over data nodes. Every class is created through New macros
 * because its constructors are protected. The composite predicates hold their children through
 * ConstPointer, so the children stay alive as long as the composite does. TNodePredicateDataType
 * is defined at the end of this header, after DataNode is included, because its template body
 * calls GetData.
 */
#pragma once
// The standard node predicates.

#include "mitkBaseProperty.h"
#include "mitkNodePredicateBase.h"

#include <string>
#include <vector>

namespace mitk
{
  class BaseData;
  class BaseRenderer;

  // Nodes with a property under a key; with a value, only those whose property equals it
  // (same class, equal value).
  class NodePredicateProperty : public NodePredicateBase
  {
  public:
    mitkClassMacro(NodePredicateProperty, NodePredicateBase);
    mitkNewMacro1Param(NodePredicateProperty, const char *);
    mitkNewMacro2Param(NodePredicateProperty, const char *, BaseProperty *);
    // The renderer selects which property list the key is looked up in.
    mitkNewMacro3Param(NodePredicateProperty, const char *, BaseProperty *, const BaseRenderer *);

    bool CheckNode(const DataNode *node) const override;

  protected:
    // The defaults give a predicate that only tests whether the key is present on the node-wide
    // list.
    NodePredicateProperty(const char *key, BaseProperty *value = nullptr, const BaseRenderer *renderer = nullptr);

  private:
    std::string m_Key;
    // A null value means any value under the key matches.
    BaseProperty::Pointer m_Value;
    // A plain pointer, so the predicate keeps no reference to the renderer.
    const BaseRenderer *m_Renderer;
  };

  // Nodes whose data's class name is exactly the given one.
  class NodePredicateDataType : public NodePredicateBase
  {
  public:
    mitkClassMacro(NodePredicateDataType, NodePredicateBase);
    mitkNewMacro1Param(NodePredicateDataType, const char *);
    mitkNewMacro1Param(NodePredicateDataType, const std::string &);

    bool CheckNode(const DataNode *node) const override;

  protected:
    explicit NodePredicateDataType(const char *type) : m_ValidDataType(type ? type : "") {}
    explicit NodePredicateDataType(const std::string &type) : m_ValidDataType(type) {}

  private:
    // This is compared to GetNameOfClass() of the data.
    std::string m_ValidDataType;
  };

  // Nodes whose data is of class T or derived from it.
  template <class T>
  class TNodePredicateDataType : public NodePredicateBase
  {
  public:
    // The class is matched with dynamic_cast, so classes derived from T also match.
    mitkClassMacro(TNodePredicateDataType, NodePredicateBase);
    itkFactorylessNewMacro(TNodePredicateDataType);

    bool CheckNode(const DataNode *node) const override;

  protected:
    TNodePredicateDataType() = default;
  };

  // Nodes holding exactly this data object (null: nodes without data).
  class NodePredicateData : public NodePredicateBase
  {
  public:
    mitkClassMacro(NodePredicateData, NodePredicateBase);
    mitkNewMacro1Param(NodePredicateData, BaseData *);

    bool CheckNode(const DataNode *node) const override;

  protected:
    explicit NodePredicateData(BaseData *data) : m_DataObject(data) {}

  private:
    // A plain pointer that is only compared by address and never dereferenced.
    BaseData *m_DataObject;
  };

  // Holds the children of And, Or and Not, in the order they were added.
  class NodePredicateCompositeBase : public NodePredicateBase
  {
  public:
    mitkClassMacro(NodePredicateCompositeBase, NodePredicateBase);

    // Virtual so that NodePredicateNot can restrict itself to a single child.
    virtual void AddPredicate(const NodePredicateBase *predicate);
    virtual void RemovePredicate(const NodePredicateBase *predicate);
    // This is a reference to the live vector, so a later AddPredicate or RemovePredicate changes
    // what it shows.
    const std::vector<NodePredicateBase::ConstPointer> &GetPredicates() const { return m_ChildPredicates; }

  protected:
    NodePredicateCompositeBase() = default;
    std::vector<NodePredicateBase::ConstPointer> m_ChildPredicates;
  };

  // All child predicates hold. Checking without children throws std::invalid_argument.
  class NodePredicateAnd : public NodePredicateCompositeBase
  {
  public:
    mitkClassMacro(NodePredicateAnd, NodePredicateCompositeBase);
    // The parameterless New creates an empty And, which needs AddPredicate before it can be
    // checked.
    itkFactorylessNewMacro(NodePredicateAnd);
    mitkNewMacro2Param(NodePredicateAnd, const NodePredicateBase *, const NodePredicateBase *);
    mitkNewMacro3Param(NodePredicateAnd, const NodePredicateBase *, const NodePredicateBase *,
                       const NodePredicateBase *);

    bool CheckNode(const DataNode *node) const override;

  protected:
    NodePredicateAnd() = default;
    NodePredicateAnd(const NodePredicateBase *p1, const NodePredicateBase *p2);
    NodePredicateAnd(const NodePredicateBase *p1, const NodePredicateBase *p2, const NodePredicateBase *p3);
  };

  // At least one child predicate holds. Checking without children throws std::invalid_argument.
  class NodePredicateOr : public NodePredicateCompositeBase
  {
  public:
    mitkClassMacro(NodePredicateOr, NodePredicateCompositeBase);
    // The parameterless New creates an empty Or, which needs AddPredicate before it can be
    // checked.
    itkFactorylessNewMacro(NodePredicateOr);
    mitkNewMacro2Param(NodePredicateOr, const NodePredicateBase *, const NodePredicateBase *);
    mitkNewMacro3Param(NodePredicateOr, const NodePredicateBase *, const NodePredicateBase *,
                       const NodePredicateBase *);

    bool CheckNode(const DataNode *node) const override;

  protected:
    NodePredicateOr() = default;
    NodePredicateOr(const NodePredicateBase *p1, const NodePredicateBase *p2);
    NodePredicateOr(const NodePredicateBase *p1, const NodePredicateBase *p2, const NodePredicateBase *p3);
  };

  class NodePredicateNot : public NodePredicateCompositeBase
  {
  public:
    mitkClassMacro(NodePredicateNot, NodePredicateCompositeBase);
    // Only this one New exists, so a Not always starts with a child, unless that child is null.
    mitkNewMacro1Param(NodePredicateNot, const NodePredicateBase *);

    // Only one child: adding replaces it.
    void AddPredicate(const NodePredicateBase *predicate) override;
    bool CheckNode(const DataNode *node) const override;

  protected:
    explicit NodePredicateNot(const NodePredicateBase *predicate);
  };
} // namespace mitk

#include "mitkDataNode.h"

template <class T>
bool mitk::TNodePredicateDataType<T>::CheckNode(const DataNode *node) const
{
  // Unlike the other predicates, a null node gives false here instead of throwing.
  return node != nullptr && dynamic_cast<const T *>(node->GetData()) != nullptr;
}
