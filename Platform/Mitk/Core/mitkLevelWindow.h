#pragma once
// The intensity window of an image display: a level (centre) and a window (width) inside a range.

#include "mitkCommon.h"

namespace mitk
{
  class LevelWindow
  {
  public:
    LevelWindow(ScalarType level = 127.5, ScalarType window = 255.0);

    ScalarType GetLevel() const { return (m_LowerWindowBound + m_UpperWindowBound) / 2.0; }
    ScalarType GetWindow() const { return m_UpperWindowBound - m_LowerWindowBound; }
    ScalarType GetLowerWindowBound() const { return m_LowerWindowBound; }
    ScalarType GetUpperWindowBound() const { return m_UpperWindowBound; }
    ScalarType GetRangeMin() const { return m_RangeMin; }
    ScalarType GetRangeMax() const { return m_RangeMax; }
    ScalarType GetRange() const { return m_RangeMax - m_RangeMin; }
    ScalarType GetDefaultLevel() const { return (m_DefaultLowerBound + m_DefaultUpperBound) / 2.0; }
    ScalarType GetDefaultWindow() const { return m_DefaultUpperBound - m_DefaultLowerBound; }
    ScalarType GetDefaultLowerBound() const { return m_DefaultLowerBound; }
    ScalarType GetDefaultUpperBound() const { return m_DefaultUpperBound; }

    // The window is kept inside the range: the range grows to hold it when expandRange is true,
    // otherwise the window is cut to the range.
    void SetLevelWindow(ScalarType level, ScalarType window, bool expandRange = true);
    void SetWindowBounds(ScalarType lower, ScalarType upper, bool expandRange = true);
    void SetRangeMinMax(ScalarType min, ScalarType max);
    void SetDefaultLevelWindow(ScalarType level, ScalarType window);
    void SetDefaultBoundaries(ScalarType low, ScalarType up);
    void ResetDefaultLevelWindow() { SetWindowBounds(m_DefaultLowerBound, m_DefaultUpperBound); }
    void SetToMaxWindowSize() { SetWindowBounds(m_RangeMin, m_RangeMax); }

    bool IsFixed() const { return m_Fixed; }
    void SetFixed(bool fixed) { m_Fixed = fixed; }
    bool IsFloatingValues() const { return m_IsFloatingImage; }
    void SetFloatingValues(bool value) { m_IsFloatingImage = value; }

    bool operator==(const LevelWindow &other) const;
    bool operator!=(const LevelWindow &other) const { return !(*this == other); }

  private:
    ScalarType m_LowerWindowBound = 0.0;
    ScalarType m_UpperWindowBound = 255.0;
    ScalarType m_RangeMin = -2048.0;
    ScalarType m_RangeMax = 4096.0;
    ScalarType m_DefaultLowerBound = 0.0;
    ScalarType m_DefaultUpperBound = 255.0;
    bool m_IsFloatingImage = false;
    bool m_Fixed = false;
  };
} // namespace mitk
