// What holds a folder open on each system (held_folder.h).
#ifndef P21DEDUP_FOLDER_HANDLE_H
#define P21DEDUP_FOLDER_HANDLE_H

namespace p21dedup {

#if defined(_WIN32)
using FolderHandle = void*;  // a HANDLE
inline constexpr FolderHandle kNoFolderHandle = nullptr;
#else
using FolderHandle = int;  // a descriptor
inline constexpr FolderHandle kNoFolderHandle = -1;
#endif

}  // namespace p21dedup

#endif
