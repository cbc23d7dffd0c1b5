/*
 * Counts steps done and steps to do in one process-wide instance, and pushes both numbers to every
 * registered implementation after each change. Adding saturates at the largest unsigned value
 * instead of wrapping. Finishing all steps resets both counts to zero, which implementations take
 * as hiding the bar.
 */
#include "mitkProgressBar.h"

#include <algorithm>
#include <limits>

namespace mitk
{
  ProgressBar *ProgressBar::GetInstance()
  {
    static ProgressBar instance;
    return &instance;
  }

  void ProgressBar::Reset()
  {
    m_Done = 0;
    m_Total = 0;
    Show();
  }

  void ProgressBar::AddStepsToDo(unsigned int steps)
  {
    if (steps == 0)
      return;
    // Saturating add: with m_Total at UINT_MAX - 2, adding 5 leaves it at UINT_MAX.
    m_Total = steps > std::numeric_limits<unsigned int>::max() - m_Total ? std::numeric_limits<unsigned int>::max()
                                                                          : m_Total + steps;
    Show();
  }

  void ProgressBar::Progress(unsigned int steps)
  {
    if (m_Total == 0)
      return;
    // Compares with the steps left instead of adding first, so m_Done never passes m_Total or
    // wraps; for example, 8 done of 10 plus 5 gives 10, and both counts then reset to 0.
    m_Done = steps >= m_Total - m_Done ? m_Total : m_Done + steps;
    if (m_Done == m_Total)
    {
      m_Done = 0;
      m_Total = 0;
    }
    Show();
  }

  void ProgressBar::SetPercentageVisible(bool visible)
  {
    m_PercentageVisible = visible;
    for (ProgressBarImplementation *implementation : m_Implementations)
      implementation->SetPercentageVisible(visible);
  }

  void ProgressBar::RegisterImplementationInstance(ProgressBarImplementation *implementation)
  {
    if (!implementation ||
        std::find(m_Implementations.begin(), m_Implementations.end(), implementation) != m_Implementations.end())
      return;
    m_Implementations.push_back(implementation);
    implementation->SetPercentageVisible(m_PercentageVisible);
    implementation->ShowProgress(m_Done, m_Total);
  }

  void ProgressBar::UnregisterImplementationInstance(ProgressBarImplementation *implementation)
  {
    m_Implementations.erase(std::remove(m_Implementations.begin(), m_Implementations.end(), implementation),
                            m_Implementations.end());
  }

  void ProgressBar::Show()
  {
    for (ProgressBarImplementation *implementation : m_Implementations)
      implementation->ShowProgress(m_Done, m_Total);
  }
} // namespace mitk
