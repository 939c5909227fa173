// For the Windows backend of replacing (file_replacement_windows.cpp): a
// held folder there goes by path (held_folder_windows.cpp).
#ifndef P21DEDUP_HELD_FOLDER_WINDOWS_H
#define P21DEDUP_HELD_FOLDER_WINDOWS_H

#include "platform/held_folder.h"

namespace p21dedup {

// Whether the folder at the held folder's path is still the one held;
// kFolderChanged if not.
Status still_held(const HeldFolder& folder);

}  // namespace p21dedup

#endif
