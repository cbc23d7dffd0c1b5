#pragma once
// The workbench's progress bar, reachable from any code on the GUI thread: work adds the steps it
// will take and advances as it goes; the bar is shown while steps remain and disappears when all
// are done. The bar widget registers itself as an implementation; without one, counting goes on
// unseen.
//
//   mitk::ProgressBar::GetInstance()->AddStepsToDo(files.size());
//   for (...) { load(file); mitk::ProgressBar::GetInstance()->Progress(); }

#include <vector>

namespace mitk
{
  class ProgressBarImplementation
  {
  public:
    virtual ~ProgressBarImplementation() = default;
    // Shows done of total steps; total 0 hides the bar.
    virtual void ShowProgress(unsigned int done, unsigned int total) = 0;
    virtual void SetPercentageVisible(bool visible) = 0;
  };

  class ProgressBar
  {
  public:
    static ProgressBar *GetInstance();

    // Drops every step, done or not, and hides the bar.
    void Reset();
    void AddStepsToDo(unsigned int steps);
    // Marks steps done; when none remain the count starts again from zero and the bar hides.
    void Progress(unsigned int steps = 1);
    void SetPercentageVisible(bool visible);

    unsigned int GetStepsDone() const { return m_Done; }
    unsigned int GetStepsToDo() const { return m_Total; }

    void RegisterImplementationInstance(ProgressBarImplementation *implementation);
    void UnregisterImplementationInstance(ProgressBarImplementation *implementation);

  private:
    ProgressBar() = default;
    void Show();

    unsigned int m_Done = 0;
    unsigned int m_Total = 0;
    bool m_PercentageVisible = true;
    std::vector<ProgressBarImplementation *> m_Implementations;
  };
} // namespace mitk
