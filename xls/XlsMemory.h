#pragma once

#include <cstddef>

// Asks the system to back a big buffer that nothing has touched yet with 2 MB pages where it
// offers them (Linux transparent huge pages). A workbook's stream, cells and text pool are
// written once from end to end; the first touch of each of their 4 KB pages cost the reader
// about as much as parsing them. Small buffers and other systems are left as they are.
void AdviseHugePages(void* data, std::size_t bytes);
