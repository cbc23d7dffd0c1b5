#include "QmitkShownName.h"

#include "mitkDataNode.h"

#include <QChar>

#include <algorithm>

QString QmitkShownName(const std::string &name)
{
  // A character takes at most 4 bytes of UTF-8: this prefix holds more characters than are shown.
  constexpr std::size_t PrefixBytes = 4 * (QmitkShownNameLength + 1);
  const std::size_t bytes = std::min(name.size(), PrefixBytes);
  QString shown = QString::fromUtf8(name.data(), static_cast<qsizetype>(bytes));
  if (bytes == name.size() && shown.size() <= QmitkShownNameLength)
    return shown;
  // A longer name: the prefix holds more characters than are shown (a character cut in the middle of
  // its bytes is among those left out).
  qsizetype keep = QmitkShownNameLength - 1;
  // never half of a surrogate pair
  if (keep > 0 && shown.at(keep - 1).isHighSurrogate())
    --keep;
  shown.truncate(keep);
  shown += QChar(0x2026);
  return shown;
}

QString QmitkShownName(const mitk::DataNode *node)
{
  return node ? QmitkShownName(node->GetName()) : QString();
}
