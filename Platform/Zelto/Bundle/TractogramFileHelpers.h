#pragma once
// Helpers shared by the readers and writers of the tractogram file formats (the library's own
// header).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace Zelto
{
  namespace Tractogram
  {
    // Closes the file of a std::unique_ptr<std::FILE, FileCloser>.
    struct FileCloser
    {
      void operator()(std::FILE *file) const { std::fclose(file); }
    };

    inline std::string Lower(std::string text)
    {
      std::transform(text.begin(), text.end(), text.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      return text;
    }
  } // namespace Tractogram
} // namespace Zelto
