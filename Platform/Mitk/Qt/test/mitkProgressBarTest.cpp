/*
 * Tests the process-wide progress counter together with the Qt bar that shows it. Steps to do
 * accumulate, and each Progress call advances the bar. Once the done steps reach the total, both
 * counts fall back to zero and the bar hides. The counter is a singleton, so each test resets it
 * first.
 */
#include "QmitkProgressBar.h"
#include "QtTestApplication.h"
#include "mitkProgressBar.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ProgressBar, StepsAddUpAndTheBarHidesWhenAllAreDone)
{
  EnsureTestApplication();
  mitk::ProgressBar *progress = mitk::ProgressBar::GetInstance();
  progress->Reset();
  QmitkProgressBar bar;
  EXPECT_TRUE(bar.isHidden());

  progress->AddStepsToDo(3);
  progress->AddStepsToDo(1);
  progress->Progress();
  EXPECT_FALSE(bar.isHidden());
  // Two additions give four steps and one Progress call gives one done, so the bar reads 1 of 4.
  EXPECT_EQ(bar.maximum(), 4);
  EXPECT_EQ(bar.value(), 1);

  progress->Progress(10); // more than remain: done
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(progress->GetStepsToDo(), 0u);
  EXPECT_EQ(progress->GetStepsDone(), 0u);
  progress->Progress(); // nothing to do: nothing happens
  EXPECT_EQ(progress->GetStepsDone(), 0u);

  progress->AddStepsToDo(std::numeric_limits<unsigned int>::max());
  progress->AddStepsToDo(5); // saturates instead of wrapping round
  EXPECT_EQ(progress->GetStepsToDo(), std::numeric_limits<unsigned int>::max());
  EXPECT_FALSE(bar.isHidden());
  progress->SetPercentageVisible(false);
  EXPECT_FALSE(bar.isTextVisible());
  progress->SetPercentageVisible(true);
  progress->Reset();
  EXPECT_TRUE(bar.isHidden());
}

TEST(ProgressBar, CountingGoesOnWithoutABar)
{
  mitk::ProgressBar *progress = mitk::ProgressBar::GetInstance();
  progress->Reset();
  {
    EnsureTestApplication();
    QmitkProgressBar gone;
  }
  progress->AddStepsToDo(2); // the destroyed bar is no longer told
  progress->Progress();
  EXPECT_EQ(progress->GetStepsDone(), 1u);
  progress->Reset();
}
