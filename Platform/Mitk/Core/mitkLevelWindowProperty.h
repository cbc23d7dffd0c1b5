/*
 * A property that holds one LevelWindow by value. GetValue and SetValue are the same accessors as
 * GetLevelWindow and SetLevelWindow, and IsEqual and Assign let the base class compare and copy
 * the value.
 */
#pragma once

#include "mitkBaseProperty.h"
#include "mitkLevelWindow.h"

namespace mitk
{
  class LevelWindowProperty : public BaseProperty
  {
  public:
    mitkClassMacro(LevelWindowProperty, BaseProperty);
    mitkCloneMacro(Self);
    itkFactorylessNewMacro(Self);
    mitkNewMacro1Param(LevelWindowProperty, const LevelWindow &);

    using ValueType = LevelWindow;

    const LevelWindow &GetLevelWindow() const { return m_LevWin; }
    const LevelWindow &GetValue() const { return m_LevWin; }
    void SetLevelWindow(const LevelWindow &levelWindow);
    void SetValue(const LevelWindow &levelWindow) { SetLevelWindow(levelWindow); }
    std::string GetValueAsString() const override;

    using BaseProperty::operator=;
    // Only forwards to BaseProperty's assignment and copies no field itself.
    Self &operator=(const Self &other)
    {
      BaseProperty::operator=(other);
      return *this;
    }

  protected:
    LevelWindowProperty() = default;
    explicit LevelWindowProperty(const LevelWindow &levelWindow) : m_LevWin(levelWindow) {}
    // Copies the window along with the base part.
    LevelWindowProperty(const LevelWindowProperty &other) : BaseProperty(other), m_LevWin(other.m_LevWin) {}

    // Both cast the argument to this class, so it must be a LevelWindowProperty.
    bool IsEqual(const BaseProperty &property) const override;
    bool Assign(const BaseProperty &property) override;

  private:
    LevelWindow m_LevWin;
  };
} // namespace mitk
