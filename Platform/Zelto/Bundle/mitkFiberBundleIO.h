#pragma once
// Readers and writers of tractogram files (.trk, .tck, .fib/.vtk) for mitk::FiberBundle data.
// Files load as mitk::FilteredFiberBundle; every fiber bundle can be written. libZeltoBundle
// registers one reader and one writer per format when it loads.

#include "mitkAbstractFileReader.h"
#include "mitkAbstractFileWriter.h"

namespace mitk
{
  enum class TractogramFormat
  {
    Trk,
    Tck,
    Vtk
  };

  CustomMimeType TractogramMimeType(TractogramFormat format);

  class FiberBundleReader : public AbstractFileReader
  {
  public:
    explicit FiberBundleReader(TractogramFormat format);
    FiberBundleReader *Clone() const override { return new FiberBundleReader(*this); }

  protected:
    FiberBundleReader(const FiberBundleReader &other) = default;
    std::vector<itk::SmartPointer<BaseData>> DoRead() override;

  private:
    TractogramFormat m_Format;
  };

  class FiberBundleWriter : public AbstractFileWriter
  {
  public:
    explicit FiberBundleWriter(TractogramFormat format);
    FiberBundleWriter *Clone() const override { return new FiberBundleWriter(*this); }

    // Supported for every fiber bundle, filtered ones included.
    ConfidenceLevel GetConfidenceLevel() const override;
    void Write() override;

  protected:
    FiberBundleWriter(const FiberBundleWriter &other) = default;

  private:
    TractogramFormat m_Format;
  };
} // namespace mitk
