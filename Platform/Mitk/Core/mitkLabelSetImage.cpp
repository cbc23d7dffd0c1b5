/*
 * Keeps the segmentation's labels in a vector sorted by value, so lookups and inserts use binary
 * search and value lists come out ascending without sorting.
 */
#include "mitkLabelSetImage.h"

#include "mitkException.h"

#include <algorithm>

namespace mitk
{
  LabelSetImage::LabelSetImage() = default;
  LabelSetImage::LabelSetImage(const LabelSetImage &other) = default;
  LabelSetImage::~LabelSetImage() = default;

  void LabelSetImage::AddLabel(const Label &label)
  {
    // The check runs before any change, so a throw leaves the labels as they were.
    if (label.GetValue() == UNLABELED_VALUE)
      mitkThrow() << "LabelSetImage: the value " << UNLABELED_VALUE << " marks unlabelled voxels and is no label";
    // With labels 2 and 5, adding 4 finds 5 and inserts before it, while adding 5 again overwrites
    // its name and colour.
    auto at = std::lower_bound(m_Labels.begin(), m_Labels.end(), label.GetValue(),
                               [](const Label &l, LabelValueType value) { return l.GetValue() < value; });
    if (at != m_Labels.end() && at->GetValue() == label.GetValue())
      *at = label;
    else
      m_Labels.insert(at, label);
    Modified();
  }

  const Label *LabelSetImage::GetLabel(LabelValueType value) const
  {
    auto at = std::lower_bound(m_Labels.begin(), m_Labels.end(), value,
                               [](const Label &l, LabelValueType v) { return l.GetValue() < v; });
    // The pointer points into the vector, so a later AddLabel that inserts can move the label it
    // points to.
    return at != m_Labels.end() && at->GetValue() == value ? &*at : nullptr;
  }

  std::vector<LabelSetImage::LabelValueType> LabelSetImage::GetLabelValues() const
  {
    std::vector<LabelValueType> values;
    values.reserve(m_Labels.size());
    for (const Label &label : m_Labels)
      values.push_back(label.GetValue());
    return values;
  }
} // namespace mitk
