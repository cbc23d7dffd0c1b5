/*
 * Declares a BaseProperty that holds an itk::Object::Pointer, so the property keeps its object
 * alive while it refers to it. Instances come from New(), with or without an object, or from
 * Clone().
 */
#pragma once
// A property referring to any itk::Object; equal when it refers to the same object.

#include "mitkBaseProperty.h"

namespace mitk
{
  class SmartPointerProperty : public BaseProperty
  {
  public:
    mitkClassMacro(SmartPointerProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(SmartPointerProperty, itk::Object *);

    itk::Object::Pointer GetSmartPointer() const { return m_SmartPointer; }
    itk::Object::Pointer GetValue() const { return m_SmartPointer; }
    void SetSmartPointer(itk::Object *object);
    // SetValue repeats SetSmartPointer, as GetValue repeats GetSmartPointer.
    void SetValue(itk::Object *object) { SetSmartPointer(object); }
    std::string GetValueAsString() const override;

    using BaseProperty::operator=;
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    SmartPointerProperty() = default;
    explicit SmartPointerProperty(itk::Object *object) : m_SmartPointer(object) {}
    // The copy shares the object with the original: only the smart pointer is copied, never the
    // object.
    SmartPointerProperty(const SmartPointerProperty &other) : BaseProperty(other), m_SmartPointer(other.m_SmartPointer) {}

    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    itk::Object::Pointer m_SmartPointer;
  };
} // namespace mitk
