/*
 * Shared part of file writers: a writer keeps its base data type name, a clone of its mime type,
 * its description, ranking, a non-owning input pointer and an output path. It publishes type, mime
 * type name, description and ranking as properties of a service registration; the mime type and
 * ranking setters refresh a live registration, and the destructor ends it.
 */
#include "mitkAbstractFileWriter.h"

#include "mitkException.h"
#include "mitkIOServiceAccess.h"

#include <stdexcept>

namespace mitk
{
  AbstractFileWriter::AbstractFileWriter(const std::string &baseDataType,
                                         const CustomMimeType &mimeType,
                                         const std::string &description)
    : m_BaseDataType(baseDataType), m_MimeType(mimeType.Clone()), m_Description(description)
  {
  }

  // Copies the input pointer, so both writers refer to the same data; the registration handle
  // starts empty.
  AbstractFileWriter::AbstractFileWriter(const AbstractFileWriter &other)
    : IFileWriter(other),
      m_BaseDataType(other.m_BaseDataType),
      m_MimeType(other.m_MimeType->Clone()),
      m_Description(other.m_Description),
      m_Ranking(other.m_Ranking),
      m_Input(other.m_Input),
      m_OutputLocation(other.m_OutputLocation)
  {
  }

  AbstractFileWriter::~AbstractFileWriter() { UnregisterService(); }

  IFileWriter::ConfidenceLevel AbstractFileWriter::GetConfidenceLevel() const
  {
    if (!m_Input)
      return Unsupported;
    // Exact class-name match: with base data type "MyData", an input of a subclass that reports
    // another class name gets Unsupported.
    return m_BaseDataType == m_Input->GetNameOfClass() ? Supported : Unsupported;
  }

  void AbstractFileWriter::SetMimeType(const CustomMimeType &mimeType)
  {
    m_MimeType.reset(mimeType.Clone());
    if (m_Registration)
      m_Registration.SetProperties(GetServiceProperties());
  }

  void AbstractFileWriter::SetRanking(int ranking)
  {
    m_Ranking = ranking;
    if (m_Registration)
      m_Registration.SetProperties(GetServiceProperties());
  }

  us::ServiceProperties AbstractFileWriter::GetServiceProperties() const
  {
    return {{us::ServiceConstants::SERVICE_RANKING(), m_Ranking},
            {PROP_BASEDATA_TYPE(), m_BaseDataType},
            {PROP_MIMETYPE(), m_MimeType->GetName()},
            {PROP_DESCRIPTION(), m_Description}};
  }

  us::ServiceRegistration<IFileWriter> AbstractFileWriter::RegisterService(us::ModuleContext *context)
  {
    if (m_Registration)
      return m_Registration;
    if (!context)
      mitkThrow() << "Cannot register the writer \"" << m_Description << "\" without a module context";
    detail::EnsureCoreIOServices();
    // Registers this object itself, not a copy, which is why it must unregister before
    // destruction.
    m_Registration = context->RegisterService<IFileWriter>(this, GetServiceProperties());
    return m_Registration;
  }

  void AbstractFileWriter::UnregisterService()
  {
    // The registration may have been ended through a copy of it meanwhile.
    try
    {
      if (m_Registration)
        m_Registration.Unregister();
    }
    catch (const std::logic_error &)
    {
    }
    // Reset even when Unregister threw, so the writer never keeps a handle to a service that is
    // gone and can register again.
    m_Registration = us::ServiceRegistration<IFileWriter>();
  }
} // namespace mitk
