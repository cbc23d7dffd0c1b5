#pragma once
// The dialog in which the user chooses how the values loaded for the streamlines are clamped
// before they colour the tractogram: to the file's smallest and largest value, to the
// interquartile fences, or to bounds typed in.

#include "LoadTextActionDialogForm.h"

#include <QDialog>

#include <vtkSmartPointer.h>

#include <utility>
#include <vector>

class vtkFloatArray;

class LoadTextActionDialog : public QDialog, public Ui::Dialog
{
  Q_OBJECT

public:
  // The values, one per streamline in streamline order, must outlive the dialog. The dialog has
  // no parent widget.
  LoadTextActionDialog(QWidget *parent, const std::vector<float> &values);

  // Tukey's fences (lower, upper) of values sorted in ascending order; (0, 0) for no value.
  std::pair<float, float> IQR(const std::vector<float> &sortedValues) const;
  // The bounds of the mode chosen.
  void ReadMinMax(float &min, float &max) const;
  // The values clamped to the bounds of the mode chosen, in streamline order.
  vtkSmartPointer<vtkFloatArray> GetArray() const;
  // Shows how many values lie below and above the bounds of the mode chosen.
  void Process();

private:
  const std::vector<float> &m_Values;
  std::vector<float> m_SortedValues;
  float m_Min = 0.0f;
  float m_Max = 0.0f;
  float m_IQRMin = 0.0f;
  float m_IQRMax = 0.0f;
};
