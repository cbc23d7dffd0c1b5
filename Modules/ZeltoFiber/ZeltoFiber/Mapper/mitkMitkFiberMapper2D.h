#pragma once
// The 2D mapper of a tractogram node.

#include <mitkMapper.h>

namespace Zelto
{
  namespace Fiber
  {
    struct FiberMapperData;
  }
} // namespace Zelto

namespace mitk
{
  class MitkFiberMapper2D : public Mapper
  {
  public:
    mitkClassMacro(MitkFiberMapper2D, Mapper);
    itkFactorylessNewMacro(Self);

    // The record of what to draw; not owned, it must outlive the mapper.
    void SetMapperData(const Zelto::Fiber::FiberMapperData *data) { m_MapperData = data; }
    const Zelto::Fiber::FiberMapperData *GetMapperData() const { return m_MapperData; }

  protected:
    MitkFiberMapper2D() = default;
    ~MitkFiberMapper2D() override = default;

  private:
    const Zelto::Fiber::FiberMapperData *m_MapperData = nullptr;
  };
} // namespace mitk
