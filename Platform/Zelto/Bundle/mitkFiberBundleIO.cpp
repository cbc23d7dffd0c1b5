/*
 * Maps each tractogram format to a mime type and connects that format's file routines to
 * mitk::FiberBundle data. Reading turns the file into VTK poly data and wraps it in a
 * FilteredFiberBundle. Writing passes the bundle's poly data and its list of single-point
 * streamlines to the routine for the writer's format. Each reader and writer fixes its format at
 * construction and picks the routine with a switch on every call. A static registration object
 * creates one reader and one writer for each of the three formats as the library loads.
 */
#include "mitkFiberBundleIO.h"

#include "TckFile.h"
#include "TrkFile.h"
#include "VtkFiberFile.h"
#include "mitkFilteredFiberBundle.h"

#include <mitkException.h>
#include <mitkIOMimeTypes.h>

#include <vtkPolyData.h>

#include <memory>
#include <vector>

namespace mitk
{
  CustomMimeType TractogramMimeType(TractogramFormat format)
  {
    // Each name ends in the format, e.g. the default base name followed by ".FiberBundle.trk", so
    // the three mime types stay distinct.
    const std::string base = IOMimeTypes::DEFAULT_BASE_NAME() + ".FiberBundle.";
    CustomMimeType mimeType;
    mimeType.SetCategory("Fiber Bundles");
    switch (format)
    {
      case TractogramFormat::Trk:
        mimeType.SetName(base + "trk");
        mimeType.SetComment("TrackVis tractogram");
        mimeType.AddExtension("trk");
        break;
      case TractogramFormat::Tck:
        mimeType.SetName(base + "tck");
        mimeType.SetComment("MRtrix tractogram");
        mimeType.AddExtension("tck");
        break;
      case TractogramFormat::Vtk:
        mimeType.SetName(base + "vtk");
        mimeType.SetComment("VTK poly data tractogram");
        // The VTK format claims two extensions, so .fib and .vtk files open with the same reader.
        mimeType.AddExtension("fib");
        mimeType.AddExtension("vtk");
        break;
    }
    return mimeType;
  }

  FiberBundleReader::FiberBundleReader(TractogramFormat format)
    : AbstractFileReader(TractogramMimeType(format), TractogramMimeType(format).GetComment()), m_Format(format)
  {
  }

  std::vector<itk::SmartPointer<BaseData>> FiberBundleReader::DoRead()
  {
    const std::string path = GetInputLocation();
    vtkSmartPointer<vtkPolyData> polyData;
    switch (m_Format)
    {
      case TractogramFormat::Trk: polyData = Zelto::Tractogram::ReadTrk(path); break;
      case TractogramFormat::Tck: polyData = Zelto::Tractogram::ReadTck(path); break;
      case TractogramFormat::Vtk: polyData = Zelto::Tractogram::ReadVtkFibers(path); break;
    }
    // A null result from the format routine means the file could not be read; throwing here keeps
    // DoRead from returning a bundle without poly data.
    if (!polyData)
      mitkThrow() << "Could not read the tractogram " << path;
    return {FilteredFiberBundle::New(polyData.GetPointer()).GetPointer()};
  }

  FiberBundleWriter::FiberBundleWriter(TractogramFormat format)
    : AbstractFileWriter("FiberBundle", TractogramMimeType(format), TractogramMimeType(format).GetComment()),
      m_Format(format)
  {
  }

  IFileWriter::ConfidenceLevel FiberBundleWriter::GetConfidenceLevel() const
  {
    // The cast succeeds for FiberBundle and every subclass, so a FilteredFiberBundle is Supported
    // as well.
    return dynamic_cast<const FiberBundle *>(GetInput()) ? Supported : Unsupported;
  }

  void FiberBundleWriter::Write()
  {
    const auto *bundle = dynamic_cast<const FiberBundle *>(GetInput());
    if (!bundle)
      mitkThrow() << "Cannot write " << GetOutputLocation() << ": the data is not a fiber bundle";
    vtkPolyData *polyData = bundle->GetFiberPolyData();
    const std::string path = GetOutputLocation();
    // single-point streamlines go back to the file as one point
    const std::vector<vtkIdType> *singlePoint = &bundle->GetSinglePointFibers();
    switch (m_Format)
    {
      case TractogramFormat::Trk:
      {
        // the space of the .trk file it was read from, else the reference anatomy's grid
        auto header = Zelto::Tractogram::GetTrkHeader(polyData);
        const Image *reference = bundle->GetReferenceImage();
        // The image grid is used only when the poly data carries no header and the reference image
        // is initialized; with neither, WriteTrk receives a null header.
        if (!header && reference && reference->IsInitialized())
          header = Zelto::Tractogram::TrkHeaderOfImage(reference);
        Zelto::Tractogram::WriteTrk(path, polyData, header ? &*header : nullptr, singlePoint);
        break;
      }
      case TractogramFormat::Tck: Zelto::Tractogram::WriteTck(path, polyData, singlePoint); break;
      case TractogramFormat::Vtk:
        // the file keeps the colours its points are drawn with, also those computed only on demand
        if (!bundle->HoldsFiberColors())
          bundle->GetFiberColors();
        Zelto::Tractogram::WriteVtkFibers(path, polyData, singlePoint);
        break;
    }
  }

  namespace
  {
    // One reader and one writer per format while the library is loaded.
    struct FiberBundleIORegistration
    {
      // Owning the readers and writers here keeps the registered objects alive as long as this
      // static object.
      std::vector<std::unique_ptr<FiberBundleReader>> readers;
      std::vector<std::unique_ptr<FiberBundleWriter>> writers;
      FiberBundleIORegistration()
      {
        // Three formats give three readers and three writers, each registered with the ZeltoBundle
        // module context.
        for (auto format : {TractogramFormat::Trk, TractogramFormat::Tck, TractogramFormat::Vtk})
        {
          readers.push_back(std::make_unique<FiberBundleReader>(format));
          readers.back()->RegisterService(us::GetModuleContext("ZeltoBundle"));
          writers.push_back(std::make_unique<FiberBundleWriter>(format));
          writers.back()->RegisterService(us::GetModuleContext("ZeltoBundle"));
        }
      }
    } fiberBundleIORegistration;
  } // namespace
} // namespace mitk
