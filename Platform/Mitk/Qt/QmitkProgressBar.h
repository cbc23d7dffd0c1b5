#pragma once
// The progress bar widget of the status bar: shows mitk::ProgressBar while steps remain, hidden
// otherwise.

#include "mitkProgressBar.h"

#include <QProgressBar>

class QmitkProgressBar : public QProgressBar, public mitk::ProgressBarImplementation
{
  Q_OBJECT

public:
  explicit QmitkProgressBar(QWidget *parent = nullptr);
  ~QmitkProgressBar() override;

  void ShowProgress(unsigned int done, unsigned int total) override;
  void SetPercentageVisible(bool visible) override;
};
