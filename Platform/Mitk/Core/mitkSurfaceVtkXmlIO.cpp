/*
 * Reads and writes a Surface as a VTK XML poly data file. The reader checks the file before and
 * after VTK's reader parses it, rejecting points that are not finite, cells that name missing
 * points or have too few, and arrays whose tuple counts do not match. It then hands VTK's arrays,
 * uncopied, to a new single-step Surface. The writer runs VTK's writer inside WriteReplacing, so a
 * temporary file replaces the target only after a successful write.
 */
#include "mitkSurfaceVtkXmlIO.h"

#include "mitkException.h"
#include "mitkIOMimeTypes.h"
#include "mitkSurface.h"
#include "mitkTemporaryOutput.h"
#include "mitkVtkErrorEventCollector.h"
#include "mitkVtkXmlPolyDataCheck.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

namespace mitk
{
  namespace
  {
    // `leastPoints`: what a cell of the kind needs (a polygon 3, a line 2); the renderers and
    // VTK's writer take that for granted.
    void CheckCells(vtkCellArray *cells, vtkIdType pointCount, vtkIdType leastPoints, const char *what,
                    const std::string &path)
    {
      if (!cells)
        return;
      vtkDataArray *offsets = cells->GetOffsetsArray();
      vtkDataArray *connectivity = cells->GetConnectivityArray();
      // The checks below read both arrays through GetComponent, one component per entry.
      if (!offsets || !connectivity || offsets->GetNumberOfComponents() != 1 ||
          connectivity->GetNumberOfComponents() != 1)
        mitkThrow() << "Cannot read " << path << ": its " << what << " have no cell arrays VTK can use";
      const vtkIdType size = connectivity->GetNumberOfTuples();
      const vtkIdType offsetCount = offsets->GetNumberOfTuples();
      // n cells have n + 1 offsets, with cell i using connectivity entries offsets[i] to offsets[i
      // + 1] - 1. No offsets at all means no cells, which is accepted only with no point ids.
      if (offsetCount == 0)
      {
        if (size != 0)
          mitkThrow() << "Cannot read " << path << ": its " << what << " have point ids but no offsets";
        return;
      }
      double previous = offsets->GetComponent(0, 0);
      if (previous != 0)
        mitkThrow() << "Cannot read " << path << ": the offsets of its " << what << " do not start at 0";
      for (vtkIdType i = 1; i < offsetCount; ++i)
      {
        const double offset = offsets->GetComponent(i, 0);
        // The negated test also catches a NaN offset. Offsets {0, 3, 6} over six ids are two cells
        // of three points each, while {0, 4, 3} fails here.
        if (!(offset >= previous) || offset > static_cast<double>(size))
          mitkThrow() << "Cannot read " << path << ": the offsets of its " << what
                      << " do not rise within their point ids";
        // Polygon offsets {0, 2} give a cell of 2 points, fewer than the 3 needed.
        if (offset - previous < static_cast<double>(leastPoints))
          mitkThrow() << "Cannot read " << path << ": one of its " << what << " has " << offset - previous
                      << " points, at least " << leastPoints << " are needed";
        previous = offset;
      }
      // Without this check, ids after the last offset would belong to no cell.
      if (previous != static_cast<double>(size))
        mitkThrow() << "Cannot read " << path << ": the offsets of its " << what << " do not end at their "
                    << size << " point ids";
      for (vtkIdType i = 0; i < size; ++i)
      {
        const double id = connectivity->GetComponent(i, 0);
        // Each id must name a point: for pointCount 4, only ids 0 to 3 pass, and NaN or negative
        // ids fail.
        if (!(id >= 0) || id >= static_cast<double>(pointCount))
          mitkThrow() << "Cannot read " << path << ": one of its " << what << " names point " << id << " of "
                      << pointCount;
      }
    }

    void CheckTuples(vtkFieldData *data, vtkIdType count, const char *what, const std::string &path)
    {
      // Every array needs one tuple per point or cell; null arrays are passed over.
      for (int i = 0; data && i < data->GetNumberOfArrays(); ++i)
        if (vtkAbstractArray *array = data->GetAbstractArray(i))
          if (array->GetNumberOfTuples() != count)
            mitkThrow() << "Cannot read " << path << ": its " << what << " array "
                        << (array->GetName() ? array->GetName() : "without name") << " has "
                        << array->GetNumberOfTuples() << " values for " << count;
    }

    // Whether an array of the poly data has a name with a ">".
    bool HasNameWithTagEnd(vtkPolyData *polyData)
    {
      // Point, cell and field data all count, since the writer writes arrays of all three.
      for (vtkFieldData *data : {static_cast<vtkFieldData *>(polyData->GetPointData()),
                                 static_cast<vtkFieldData *>(polyData->GetCellData()), polyData->GetFieldData()})
        for (int i = 0; data && i < data->GetNumberOfArrays(); ++i)
          if (vtkAbstractArray *array = data->GetAbstractArray(i))
            if (array->GetName() && std::string(array->GetName()).find('>') != std::string::npos)
              return true;
      return false;
    }
  } // namespace

  SurfaceVtkXmlReader::SurfaceVtkXmlReader()
    : AbstractFileReader(IOMimeTypes::VTP_MIMETYPE(), IOMimeTypes::VTP_MIMETYPE().GetComment())
  {
  }

  std::vector<itk::SmartPointer<BaseData>> SurfaceVtkXmlReader::DoRead()
  {
    const std::string path = GetInputLocation();
    std::error_code error;
    // The error_code overload does not throw, so a missing path, a folder or a path that cannot be
    // examined all end here.
    if (!std::filesystem::is_regular_file(path, error))
      mitkThrow() << "Cannot read " << path << ": no such file";
    CheckVtkXmlPolyDataFile(path);

    auto errors = vtkSmartPointer<VtkErrorEventCollector>::New();
    // An array's information keys (its norm range, which VTK writes as "inf" when the points'
    // norms overflow) that VTK's reader cannot read are left out; the array's values are read.
    errors->IgnoreErrorsStartingWith("Error reading InformationKey element");
    auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
    // Warnings count as failures too: any error or warning the collector keeps, apart from the
    // kind ignored above, makes the read throw.
    reader->AddObserver(vtkCommand::ErrorEvent, errors);
    reader->AddObserver(vtkCommand::WarningEvent, errors);
    reader->SetFileName(path.c_str());
    reader->Update();
    if (!errors->GetErrors().empty())
      mitkThrow() << "Cannot read " << path << ": " << errors->GetErrors();
    vtkPolyData *read = reader->GetOutput();
    // A null output or an error code fails the read even when no event was collected.
    if (!read || reader->GetErrorCode() != vtkErrorCode::NoError)
      mitkThrow() << "Cannot read " << path << ": VTK's reader gave no poly data";

    vtkPoints *points = read->GetPoints();
    // A file without points gives no points object, hence zero points and no loop.
    const vtkIdType pointCount = points ? points->GetNumberOfPoints() : 0;
    for (vtkIdType i = 0; i < pointCount; ++i)
    {
      double p[3];
      points->GetPoint(i, p);
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        mitkThrow() << "Cannot read " << path << ": point " << i << " has coordinates that are not finite";
    }
    // Vertices need one point, lines two, and polygons and strips three; every id is checked
    // against pointCount.
    CheckCells(read->GetVerts(), pointCount, 1, "vertices", path);
    CheckCells(read->GetLines(), pointCount, 2, "lines", path);
    CheckCells(read->GetPolys(), pointCount, 3, "polygons", path);
    CheckCells(read->GetStrips(), pointCount, 3, "strips", path);
    CheckTuples(read->GetPointData(), pointCount, "point-data", path);
    // The cell count covers all four kinds together, matching the one cell-data tuple per cell.
    CheckTuples(read->GetCellData(), read->GetNumberOfCells(), "cell-data", path);

    // The arrays VTK's reader made, shared (never copied: a surface of gigabytes is held once),
    // in poly data of its own that no pipeline updates.
    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    polyData->ShallowCopy(read);
    // A file without points reads as poly data without a points object; a surface has one, so
    // that it is written (and read back) with its Points element.
    if (!polyData->GetPoints())
      polyData->SetPoints(vtkSmartPointer<vtkPoints>::New());
    auto surface = Surface::New();
    // The surface gets one time step, and SetVtkPolyData computes its bounds.
    surface->SetVtkPolyData(polyData);
    return {surface.GetPointer()};
  }

  SurfaceVtkXmlWriter::SurfaceVtkXmlWriter()
    : AbstractFileWriter("Surface", IOMimeTypes::VTP_MIMETYPE(), IOMimeTypes::VTP_MIMETYPE().GetComment())
  {
  }

  IFileWriter::ConfidenceLevel SurfaceVtkXmlWriter::GetConfidenceLevel() const
  {
    // Whatever the base class does not refuse is Supported exactly when the input is a Surface
    // with one time step and poly data at step 0.
    if (AbstractFileWriter::GetConfidenceLevel() == Unsupported)
      return Unsupported;
    const auto *surface = dynamic_cast<const Surface *>(GetInput());
    return surface && surface->GetTimeSteps() == 1 && surface->GetVtkPolyData() ? Supported : Unsupported;
  }

  void SurfaceVtkXmlWriter::Write()
  {
    const std::string path = GetOutputLocation();
    const auto *surface = dynamic_cast<const Surface *>(GetInput());
    // Repeats the conditions of GetConfidenceLevel as exceptions: a surface without poly data at
    // step 0, or with a step count other than one, is not written.
    if (!surface || !surface->GetVtkPolyData())
      mitkThrow() << "Cannot write " << path << ": the data is no surface with poly data";
    if (surface->GetTimeSteps() != 1)
      mitkThrow() << "Cannot write " << path << ": the surface has " << surface->GetTimeSteps()
                  << " time steps, a file holds one";
    // The lambda writes to the temporary path that WriteReplacing passes. Exceptions thrown there
    // mention that path, and WriteReplacing rewrites them in terms of the target.
    WriteReplacing(path,
                   [&](const std::string &file)
                   {
                     auto errors = vtkSmartPointer<VtkErrorEventCollector>::New();
                     auto writer = vtkSmartPointer<vtkXMLPolyDataWriter>::New();
                     // Only errors are observed here, while the reader also counts warnings.
                     writer->AddObserver(vtkCommand::ErrorEvent, errors);
                     writer->SetInputData(surface->GetVtkPolyData());
                     writer->SetFileName(file.c_str());
                     // VTK's reader takes inline data from after the first ">" of an array's
                     // start tag: arrays named with one are written after the XML instead.
                     writer->SetDataModeToBinary();
                     if (HasNameWithTagEnd(surface->GetVtkPolyData()))
                       writer->SetDataModeToAppended();
                     const int written = writer->Write();
                     // Write() returns 0 on failure; the error code and collected errors are
                     // checked as well. Any of them throws, so the target is not replaced.
                     if (!written || writer->GetErrorCode() != vtkErrorCode::NoError || !errors->GetErrors().empty())
                       mitkThrow() << "Cannot write " << file
                                   << (errors->GetErrors().empty() ? std::string() : ": " + errors->GetErrors());
                   });
  }
} // namespace mitk
