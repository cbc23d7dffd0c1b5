#pragma once
// Surfaces as VTK XML poly data (.vtp), through VTK's own XML poly data reader and writer: the
// points, the cells of every kind (vertices, lines, polygons, strips) and the point-data,
// cell-data and field-data arrays, in world coordinates as they are.
//
// One SurfaceVtkXmlReader and one SurfaceVtkXmlWriter are registered as services with the core's
// readers and writers (on first use of the file registries).

#include "mitkAbstractFileReader.h"
#include "mitkAbstractFileWriter.h"

namespace mitk
{
  class SurfaceVtkXmlReader : public AbstractFileReader
  {
  public:
    SurfaceVtkXmlReader();
    SurfaceVtkXmlReader *Clone() const override { return new SurfaceVtkXmlReader(*this); }

  protected:
    SurfaceVtkXmlReader(const SurfaceVtkXmlReader &other) = default;
    // One mitk::Surface of one time step. Throws mitk::Exception naming the file and the cause
    // when the file fails the checks made before VTK's reader reads it
    // (mitkVtkXmlPolyDataCheck.h), when VTK's reader reports an error or gives no poly data, when
    // a cell names a point the file does not hold or has fewer points than its kind needs (a
    // vertex 1, a line 2, a polygon or a strip 3), when a point or cell array holds another
    // number of tuples than there are points or cells, or when a point's coordinates are not
    // finite.
    std::vector<itk::SmartPointer<BaseData>> DoRead() override;
  };

  class SurfaceVtkXmlWriter : public AbstractFileWriter
  {
  public:
    SurfaceVtkXmlWriter();
    SurfaceVtkXmlWriter *Clone() const override { return new SurfaceVtkXmlWriter(*this); }

    // Supported for an mitk::Surface (not its subclasses, the selection objects, which have a
    // format of their own) of one time step holding poly data.
    ConfidenceLevel GetConfidenceLevel() const override;
    // Binary, zlib-compressed XML; the file it replaces is left as it was when the write fails.
    void Write() override;

  protected:
    SurfaceVtkXmlWriter(const SurfaceVtkXmlWriter &other) = default;
  };
} // namespace mitk
