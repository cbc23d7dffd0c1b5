#include "QmitkProgressBar.h"

#include <algorithm>
#include <limits>

QmitkProgressBar::QmitkProgressBar(QWidget *parent) : QProgressBar(parent)
{
  // Its own width, no more: a status bar gives the room left to its message, which a progress bar
  // that expands (QProgressBar's default) would take and cut the message short.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setVisible(false);
  mitk::ProgressBar::GetInstance()->RegisterImplementationInstance(this);
}

QmitkProgressBar::~QmitkProgressBar()
{
  mitk::ProgressBar::GetInstance()->UnregisterImplementationInstance(this);
}

void QmitkProgressBar::ShowProgress(unsigned int done, unsigned int total)
{
  if (total == 0)
  {
    reset();
    setVisible(false);
    return;
  }
  const unsigned int limit = static_cast<unsigned int>(std::numeric_limits<int>::max());
  setMaximum(static_cast<int>(std::min(total, limit)));
  setValue(static_cast<int>(std::min(done, limit)));
  setVisible(true);
}

void QmitkProgressBar::SetPercentageVisible(bool visible)
{
  setTextVisible(visible);
}
