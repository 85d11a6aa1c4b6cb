#include "pages/filelist.h"

namespace mix {

std::array<FileEntry, kFileSlots> file_list{};
int16_t last_drive = -1;

}  // namespace mix
