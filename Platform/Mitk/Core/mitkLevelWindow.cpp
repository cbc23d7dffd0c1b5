/*
 * Keeps a display window as its lower and upper bounds inside a value range, and derives level and
 * window from the bounds on demand. Every setter puts its pair in order first, and a fixed window
 * ignores changes to its bounds.
 */
#include "mitkLevelWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mitk
{
  // The defaults of 127.5 and 255 set both the default bounds and the current bounds to 0 and 255.
  LevelWindow::LevelWindow(ScalarType level, ScalarType window)
  {
    SetDefaultLevelWindow(level, window);
    SetLevelWindow(level, window);
  }

  void LevelWindow::SetLevelWindow(ScalarType level, ScalarType window, bool expandRange)
  {
    // A negative width counts by its size, so level 100 with window -50 gives the bounds 75 and
    // 125.
    window = std::abs(window);
    SetWindowBounds(level - window / 2.0, level + window / 2.0, expandRange);
  }

  void LevelWindow::SetWindowBounds(ScalarType lower, ScalarType upper, bool expandRange)
  {
    if (m_Fixed)
      return;
    if (lower > upper)
      std::swap(lower, upper);
    if (expandRange)
    {
      m_RangeMin = std::min(m_RangeMin, lower);
      m_RangeMax = std::max(m_RangeMax, upper);
    }
    // Without expansion, in the range -2048 to 4096 a lower bound of -3000 is cut to -2048.
    m_LowerWindowBound = std::clamp(lower, m_RangeMin, m_RangeMax);
    m_UpperWindowBound = std::clamp(upper, m_RangeMin, m_RangeMax);
  }

  void LevelWindow::SetRangeMinMax(ScalarType min, ScalarType max)
  {
    if (min > max)
      std::swap(min, max);
    // A range of a single value is widened by one unit, so 5..5 becomes 5..6 and the range never
    // has zero width.
    if (min == max)
      max = min + 1.0;
    m_RangeMin = min;
    m_RangeMax = max;
    if (!m_Fixed)
    {
      m_LowerWindowBound = std::clamp(m_LowerWindowBound, m_RangeMin, m_RangeMax);
      m_UpperWindowBound = std::clamp(m_UpperWindowBound, m_RangeMin, m_RangeMax);
    }
  }

  void LevelWindow::SetDefaultLevelWindow(ScalarType level, ScalarType window)
  {
    window = std::abs(window);
    SetDefaultBoundaries(level - window / 2.0, level + window / 2.0);
  }

  void LevelWindow::SetDefaultBoundaries(ScalarType low, ScalarType up)
  {
    if (low > up)
      std::swap(low, up);
    m_DefaultLowerBound = low;
    m_DefaultUpperBound = up;
  }

  bool LevelWindow::operator==(const LevelWindow &other) const
  {
    return m_LowerWindowBound == other.m_LowerWindowBound && m_UpperWindowBound == other.m_UpperWindowBound &&
           m_RangeMin == other.m_RangeMin && m_RangeMax == other.m_RangeMax &&
           m_DefaultLowerBound == other.m_DefaultLowerBound && m_DefaultUpperBound == other.m_DefaultUpperBound &&
           m_IsFloatingImage == other.m_IsFloatingImage && m_Fixed == other.m_Fixed;
  }
} // namespace mitk
