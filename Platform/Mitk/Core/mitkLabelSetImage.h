#pragma once
// A multi-label segmentation: an image of label values (unsigned short; 0 marks unlabelled
// voxels) with the set of its labels, each with its value, name and colour. It is an image, so
// everything that draws or reads images takes it as one; its data type name is "LabelSetImage".
// mitkLabelSetImageConverter.h goes between it and a plain image.

#include "mitkImage.h"
#include "mitkLabel.h"

#include <vector>

namespace mitk
{
  class LabelSetImage : public Image
  {
  public:
    mitkClassMacro(LabelSetImage, Image);
    itkFactorylessNewMacro(Self);
    // Deep copy: voxels, geometry and labels.
    mitkCloneMacro(Self);

    using LabelValueType = Label::PixelType;
    static constexpr LabelValueType UNLABELED_VALUE = 0;

    // Adds the label, or replaces the one with the same value. Throws mitk::Exception for the
    // unlabelled value.
    void AddLabel(const Label &label);
    // Null when there is no label of that value.
    const Label *GetLabel(LabelValueType value) const;
    bool ExistLabel(LabelValueType value) const { return GetLabel(value) != nullptr; }
    // Ascending.
    std::vector<LabelValueType> GetLabelValues() const;
    std::size_t GetNumberOfLabels() const { return m_Labels.size(); }

  protected:
    LabelSetImage();
    LabelSetImage(const LabelSetImage &other);
    ~LabelSetImage() override;

  private:
    std::vector<Label> m_Labels; // ascending values
  };

  // The framework's other name of the class.
  using MultiLabelSegmentation = LabelSetImage;
} // namespace mitk
