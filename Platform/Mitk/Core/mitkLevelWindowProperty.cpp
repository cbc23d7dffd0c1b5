/*
 * Stores a LevelWindow as a property and compares or copies the whole of it.
 */
#include "mitkLevelWindowProperty.h"

#include <sstream>

namespace mitk
{
  void LevelWindowProperty::SetLevelWindow(const LevelWindow &levelWindow)
  {
    // Only a real change calls Modified, so setting the same window notifies no observer.
    if (m_LevWin != levelWindow)
    {
      m_LevWin = levelWindow;
      Modified();
    }
  }

  std::string LevelWindowProperty::GetValueAsString() const
  {
    std::ostringstream out;
    // The default window prints as "L:127.5 W:255".
    out << "L:" << m_LevWin.GetLevel() << " W:" << m_LevWin.GetWindow();
    return out.str();
  }

  bool LevelWindowProperty::IsEqual(const BaseProperty &property) const
  {
    return m_LevWin == static_cast<const Self &>(property).m_LevWin;
  }

  bool LevelWindowProperty::Assign(const BaseProperty &property)
  {
    m_LevWin = static_cast<const Self &>(property).m_LevWin;
    return true;
  }
} // namespace mitk
