/*
 * A property that holds a shared LookupTable pointer. GetValue and SetValue are the same accessors
 * as GetLookupTable and SetLookupTable, and IsEqual and Assign let the base class compare and copy
 * the value.
 */
#pragma once

#include "mitkBaseProperty.h"
#include "mitkLookupTable.h"

namespace mitk
{
  class LookupTableProperty : public BaseProperty
  {
  public:
    mitkClassMacro(LookupTableProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(LookupTableProperty, LookupTable *);

    using ValueType = LookupTable::Pointer;

    // Hands out the held table itself, so a change made to it reaches every property that shares
    // it.
    LookupTable::Pointer GetLookupTable() const { return m_LookupTable; }
    LookupTable::Pointer GetValue() const { return m_LookupTable; }
    void SetLookupTable(LookupTable *table);
    void SetValue(LookupTable *table) { SetLookupTable(table); }
    std::string GetValueAsString() const override;

    using BaseProperty::operator=;
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    LookupTableProperty() = default;
    explicit LookupTableProperty(LookupTable *table) : m_LookupTable(table) {}
    // The copy shares the same table rather than getting a new one.
    LookupTableProperty(const LookupTableProperty &other) : BaseProperty(other), m_LookupTable(other.m_LookupTable) {}

    // Both cast the argument to this class, so it must be a LookupTableProperty.
    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    LookupTable::Pointer m_LookupTable;
  };
} // namespace mitk
