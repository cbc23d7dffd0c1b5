#pragma once
// Length statistics of tractograms written to a CSV file chosen by the user.

#include <vector>

namespace mitk
{
  class DataNode;
}

namespace Zelto
{
  namespace Fiber
  {
    // Asks for a file, then writes a header row and one row per node holding a tractogram, in the
    // given order (other nodes are skipped): name, count (the total alone when totalOnly, else
    // shown/total), minimum, maximum, mean and median length, and the standard deviation when the
    // tractogram has more than one streamline (else an empty cell). Lengths in mm with one
    // decimal. A cancelled dialog writes nothing; a failed write is shown to the user.
    void ExportFibersStatsToCSV(const std::vector<const mitk::DataNode *> &nodes, bool totalOnly);
  } // namespace Fiber
} // namespace Zelto
