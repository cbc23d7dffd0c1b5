/*
 * Supplies the type aliases, class-name functions and New and Clone factories that the data model
 * classes build on. A class uses mitkClassMacro for its aliases and run-time name, then one of the
 * New macros to construct itself. Each New macro returns a smart pointer as the sole owner of a
 * heap object. mitkCloneMacro adds a Clone that copies through the copy constructor, and its
 * trailing static_assert lets the macro be followed by a semicolon.
 */
#pragma once
// Class macros and basic types shared by every class of the data model.

#include <itkMacro.h>
#include <itkObject.h>
#include <itkObjectFactory.h>
#include <itkSmartPointer.h>

namespace mitk
{
  using ScalarType = double;
}

// Declares Self, Superclass, Pointer, ConstPointer and the run-time class name.
#define mitkClassMacro(className, SuperClassName)                 \
  using Self = className;                                         \
  using Superclass = SuperClassName;                              \
  using Pointer = itk::SmartPointer<Self>;                        \
  using ConstPointer = itk::SmartPointer<const Self>;             \
  static const char *GetStaticNameOfClass() { return #className; } \
  const char *GetNameOfClass() const override { return #className; }

// For classes whose direct parent is an ITK class.
#define mitkClassMacroItkParent(className, SuperClassName) mitkClassMacro(className, SuperClassName)

// Factory New() without arguments, through the ITK object factory.
#define mitkNewMacro(classname) itkFactorylessNewMacro(classname)

// A fresh ITK object already holds one reference, and the smart pointer adds a second. UnRegister
// drops the count back to one, so the returned pointer alone owns the object; without it the
// object would never be freed.
#define mitkNewMacro1Param(classname, type)                  \
  static Pointer New(type _arg)                              \
  {                                                          \
    Pointer smartPtr = new classname(_arg);                  \
    smartPtr->UnRegister();                                  \
    return smartPtr;                                         \
  }

// The same ownership pattern, with two constructor arguments.
#define mitkNewMacro2Param(classname, typea, typeb)          \
  static Pointer New(typea _arga, typeb _argb)               \
  {                                                          \
    Pointer smartPtr = new classname(_arga, _argb);          \
    smartPtr->UnRegister();                                  \
    return smartPtr;                                         \
  }

// The same pattern with three arguments, as ColorProperty uses for its red, green and blue form.
#define mitkNewMacro3Param(classname, typea, typeb, typec)   \
  static Pointer New(typea _arga, typeb _argb, typec _argc)  \
  {                                                          \
    Pointer smartPtr = new classname(_arga, _argb, _argc);   \
    smartPtr->UnRegister();                                  \
    return smartPtr;                                         \
  }

// Clone() through the copy constructor.
#define mitkCloneMacro(classname)                                        \
  Pointer Clone() const                                                  \
  {                                                                      \
    Pointer smartPtr = dynamic_cast<classname *>(this->InternalClone().GetPointer()); \
    return smartPtr;                                                     \
  }                                                                      \
                                                                         \
protected:                                                               \
  itk::LightObject::Pointer InternalClone() const override               \
  {                                                                      \
    Pointer smartPtr = new classname(*this);                             \
    smartPtr->UnRegister();                                              \
    return smartPtr.GetPointer();                                        \
  }                                                                      \
                                                                         \
public:                                                                  \
  static_assert(true, "")
