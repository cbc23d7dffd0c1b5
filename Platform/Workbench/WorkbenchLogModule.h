#pragma once
// The module name of the workbench's window and data manager in the log (the library's own header).

inline constexpr const char *WorkbenchLogModule = "Workbench";
