/*
 * Builds the clamping dialog's state from the loaded values: a sorted copy gives the raw minimum,
 * the raw maximum and Tukey's fences. The three radio buttons decide which pair of bounds
 * ReadMinMax returns. Every change of mode or of a spin box leads to Process, which recounts the
 * values below and above the bounds. GetArray applies the same bounds to the values in their
 * original order.
 */
#include "LoadTextActionDialog.h"

#include <vtkFloatArray.h>

#include <algorithm>
#include <limits>
#include <tuple>

namespace
{
  // A fence beyond the range of float becomes the infinity on its side.
  float ToFloat(double value)
  {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
      return std::numeric_limits<float>::infinity();
    if (value < -largest)
      return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
  }
} // namespace

LoadTextActionDialog::LoadTextActionDialog(QWidget *, const std::vector<float> &values)
  : QDialog(), m_Values(values), m_SortedValues(values)
{
  // Sorting a copy leaves m_Values in streamline order for GetArray; with no values, the minimum
  // and maximum stay 0.
  std::sort(m_SortedValues.begin(), m_SortedValues.end());
  if (!m_SortedValues.empty())
  {
    m_Min = m_SortedValues.front();
    m_Max = m_SortedValues.back();
  }
  std::tie(m_IQRMin, m_IQRMax) = IQR(m_SortedValues);

  setupUi(this);
  lblNbLoaded->setText(QString("%1 values loaded ").arg(m_Values.size()));
  dsbMin->setMinimum(m_Min);
  dsbMax->setMaximum(m_Max);

  connect(rbManual, &QRadioButton::toggled, this,
          [this](bool)
          {
            dsbMin->setEnabled(true);
            dsbMax->setEnabled(true);
            Process();
          });
  connect(rbIQR, &QRadioButton::toggled, this,
          [this](bool)
          {
            dsbMin->setEnabled(false);
            dsbMax->setEnabled(false);
            dsbMin->setValue(m_IQRMin);
            dsbMax->setValue(m_IQRMax);
          });
  connect(rbRaw, &QRadioButton::toggled, this,
          [this](bool)
          {
            dsbMin->setEnabled(false);
            dsbMax->setEnabled(false);
            dsbMin->setValue(m_Min);
            dsbMax->setValue(m_Max);
          });
  connect(dsbMin, &QDoubleSpinBox::valueChanged, this, [this](double) { Process(); });
  connect(dsbMax, &QDoubleSpinBox::valueChanged, this, [this](double) { Process(); });

  // The form checks no button, so this emits toggled and fills the spin boxes with the raw bounds;
  // their changes run Process.
  rbRaw->setChecked(true);
}

std::pair<float, float> LoadTextActionDialog::IQR(const std::vector<float> &sortedValues) const
{
  const auto n = static_cast<unsigned int>(sortedValues.size());
  if (n == 0)
    return {0.0f, 0.0f};
  // Worked: n = 8 gives h 4 and k 2, so Q1 is element 2 and Q3 element 6. For n = 5 the indices
  // are 1 and 3, and the odd rule averages elements 1 and 2, then 3 and 4.
  const unsigned int h = n / 2;
  const unsigned int k = n / 4;
  const unsigned int i1 = h - k;
  const unsigned int i3 = h + k;
  // A single value is its own quartiles: the odd rule's second index would pass the end.
  const auto at = [&](unsigned int i) { return sortedValues[std::min(i, n - 1)]; };
  float q1 = at(i1);
  float q3 = at(i3);
  if (n % 2 == 1)
  {
    q1 = 0.5f * (at(i1) + at(i1 + 1));
    q3 = 0.5f * (at(i3) + at(i3 + 1));
  }
  // For the sorted values 1 to 8, Q1 3 and Q3 7 give d 6 and fences -3 and 13. Computing in double
  // lets ToFloat turn fences past float's range into infinities.
  const double d = 1.5 * static_cast<double>(q3 - q1);
  return {ToFloat(q1 - d), ToFloat(q3 + d)};
}

void LoadTextActionDialog::ReadMinMax(float &min, float &max) const
{
  if (rbIQR->isChecked())
  {
    min = m_IQRMin;
    max = m_IQRMax;
  }
  else if (rbRaw->isChecked())
  {
    min = m_Min;
    max = m_Max;
  }
  else
  {
    min = static_cast<float>(dsbMin->value());
    max = static_cast<float>(dsbMax->value());
  }
}

vtkSmartPointer<vtkFloatArray> LoadTextActionDialog::GetArray() const
{
  float lo = 0.0f;
  float hi = 0.0f;
  ReadMinMax(lo, hi);
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetNumberOfComponents(1);
  array->Allocate(static_cast<vtkIdType>(m_Values.size()), 1000);
  for (float v : m_Values)
    array->InsertNextValue(v < lo ? lo : (v > hi ? hi : v));
  return array;
}

void LoadTextActionDialog::Process()
{
  float lo = 0.0f;
  float hi = 0.0f;
  ReadMinMax(lo, hi);
  std::size_t low = 0;
  std::size_t high = 0;
  for (float v : m_SortedValues)
  {
    if (v < lo)
      ++low;
    else if (v > hi)
      ++high;
  }
  lblLowClamp->setText(QString("%1 values clamped").arg(low));
  lblHighClamp->setText(QString("%1 values clamped").arg(high));
}
