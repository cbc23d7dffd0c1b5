#pragma once
// Reads NIfTI files (.nii, .nii.gz) holding peaks as mitk::PeakImage. It answers Supported only
// for files whose header gives a 4D float or double image of 3, 6, 9, 12 or 15 volumes, and
// Unsupported for every other file, which the generic image reader then takes: with its higher
// ranking it wins exactly for peak files. Double voxels are read as float.
//
// libZeltoBundle registers one such reader when it loads and unregisters it when it unloads.

#include "mitkAbstractFileReader.h"

namespace mitk
{
  class PeakImageReader : public AbstractFileReader
  {
  public:
    // Above the generic image reader's.
    static constexpr int RANKING = 10;

    PeakImageReader();
    PeakImageReader *Clone() const override { return new PeakImageReader(*this); }

    // Reads the header only.
    ConfidenceLevel GetConfidenceLevel() const override;

  protected:
    PeakImageReader(const PeakImageReader &other) = default;
    // Throws mitk::Exception naming the file when it does not hold peaks.
    std::vector<itk::SmartPointer<BaseData>> DoRead() override;
  };
} // namespace mitk
