/*
 * Keeps a mime type's extensions without leading dots and free of case-insensitive duplicates, and
 * matches file names against them by lowercased suffix, preferring the longest match.
 */
#include "mitkCustomMimeType.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mitk
{
  namespace
  {
    std::string Lower(std::string text)
    {
      // tolower is defined only for unsigned char values (or EOF), hence the cast.
      std::transform(text.begin(),
                     text.end(),
                     text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    }

    std::string FileNameOf(const std::string &path) { return std::filesystem::path(path).filename().string(); }

    std::string Normalised(const std::string &extension)
    {
      // Strips every leading dot: "..nii" gives "nii", while "..." or "" give empty.
      const auto start = extension.find_first_not_of('.');
      return start == std::string::npos ? std::string() : extension.substr(start);
    }
  } // namespace

  void CustomMimeType::AddExtension(const std::string &extension)
  {
    const std::string normalised = Normalised(extension);
    if (normalised.empty())
      return;
    const std::string lower = Lower(normalised);
    // The first spelling wins: adding "NII" after "nii" keeps only "nii".
    for (const auto &known : m_Extensions)
      if (Lower(known) == lower)
        return;
    m_Extensions.push_back(normalised);
  }

  void CustomMimeType::SetExtensions(const std::vector<std::string> &extensions)
  {
    m_Extensions.clear();
    // Going through AddExtension also drops empty and repeated entries of the input.
    for (const auto &extension : extensions)
      AddExtension(extension);
  }

  bool CustomMimeType::AppliesTo(const std::string &path) const { return MatchesExtension(path); }

  bool CustomMimeType::MatchesExtension(const std::string &path) const { return !GetExtension(path).empty(); }

  std::string CustomMimeType::GetExtension(const std::string &path) const
  {
    const std::string name = FileNameOf(path);
    const std::string lowerName = Lower(name);
    std::size_t best = 0;
    for (const auto &extension : m_Extensions)
    {
      const std::string suffix = "." + Lower(extension);
      // A name that is only the extension (".nii") has no base name: not a match.
      if (suffix.size() > best && lowerName.size() > suffix.size() &&
          lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0)
        best = suffix.size();
    }
    // Lowering byte by byte keeps name and lowerName the same length. With "gz" and "nii.gz"
    // known, "brain.NII.GZ" matches sizes 3 and 7; 7 wins and the cut keeps the file's case,
    // ".NII.GZ".
    return best == 0 ? std::string() : name.substr(name.size() - best);
  }

  std::string CustomMimeType::GetFilenameWithoutExtension(const std::string &path) const
  {
    const std::string name = FileNameOf(path);
    const std::string extension = GetExtension(path);
    if (!extension.empty())
      return name.substr(0, name.size() - extension.size());
    // stem drops only the last extension: "notes.txt" gives "notes", and a name like ".profile" is
    // kept whole.
    return std::filesystem::path(name).stem().string();
  }
} // namespace mitk
