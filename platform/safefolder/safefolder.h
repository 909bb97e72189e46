// Whether a folder the program keeps its files in can be changed by other
// users, judged the way secure-shell tools judge a user's key files: every
// folder on the way to it, from the root down, must belong to this user or to
// root and must not be writable by others; a folder with the sticky bit (such
// as /tmp) may be writable by everyone, since nobody can then rename or remove
// what another user put there. The folder itself must be a real folder (not a
// symbolic link) of this user that no one else can write.
//
// Symbolic links on the way are followed as the system follows them, and the
// folders they lead through are judged too: a link is only as safe as the
// folder that holds it, and its target as the folders leading there.
#pragma once

#include <sys/types.h>

#include <string>

namespace qz::safefolder {

enum class Fault {
    None,
    CannotLook,    // lstat or readlink failed (`error` holds errno)
    NotAFolder,    // something else stands where a folder should be
    TooManyLinks,  // a loop of symbolic links
    SymbolicLink,  // the folder itself is a symbolic link (`target` holds where to)
    OtherOwner,    // belongs to another user (not root, not this user)
    OthersWrite,   // writable by group or others without the sticky bit
    NotWritable,   // this user cannot write the folder itself (`error` holds errno)
};

struct Finding {
    Fault fault = Fault::None;
    std::string folder;  // the folder at fault
    std::string owner;   // its owner, by name where there is one
    unsigned mode = 0;   // its permission bits, e.g. 0755
    int error = 0;
    std::string target;

    explicit operator bool() const { return fault != Fault::None; }
    // "owner root, mode 0777"
    std::string OwnerAndMode() const;
};

// Judges every folder the lookup of `path` passes through, the last one
// included. A component that does not exist ends the walk without fault:
// whatever this user makes there is its own. A relative path counts from the
// working folder.
Finding CheckWay(const std::string& path);

// Judges the folder itself: a folder (not a link) of this user that no other
// user can write and that this user can write.
Finding CheckOwnFolder(const std::string& path);

// The user's name for messages, or the number when it has none.
std::string UserName(uid_t uid);
// "0755"
std::string ModeText(unsigned mode);

}  // namespace qz::safefolder
