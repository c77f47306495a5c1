// Where the component services keep their files on this platform, and the
// few file-name rules they share.
//
// The four path prefixes of the settings and the log stand for: the user's
// configuration directory ($XDG_CONFIG_HOME/qel, default ~/.config/qel) in
// place of the Windows directory, the system one (/etc/xdg/qel) in place of
// the system directory, the program file's directory, and the name as
// given. Directories are returned with a trailing "/".
#pragma once

#include "platform/QelTypes.h"

namespace qel {

enum TQelPathPrefix { ppWindows, ppSystem, ppProgram, ppFixed };

// The running program's full path (/proc/self/exe), its directory, and its
// file name without directory.
String ProgramFileName();
String ProgramDirectory();
String ProgramName();

String UserConfigDirectory();    // $XDG_CONFIG_HOME/qel/ or ~/.config/qel/
String SystemConfigDirectory();  // /etc/xdg/qel/
String UserStateDirectory();     // $XDG_STATE_HOME/qel/ or ~/.local/state/qel/
// $XDG_RUNTIME_DIR/ when it is an absolute path, else the temporary
// directory ($TMPDIR or /tmp/).
String RuntimeDirectory();
bool RuntimeDirectoryIsPrivate();

// The directory of a prefix (empty for ppFixed).
String PrefixDirectory(TQelPathPrefix Prefix);
// The prefix's directory followed by the file-name part of Name; ppFixed
// answers Name unchanged.
String ApplyPathPrefix(TQelPathPrefix Prefix, StringView Name);

// File-name parts, "/" being the separator: the text after the last "/",
// the text up to and including it, the extension with its "." (empty when
// the name part has none), and the name with its extension replaced.
String ExtractFileName(StringView Path);
String ExtractFilePath(StringView Path);
String ExtractFileExt(StringView Path);
String ChangeFileExt(StringView Path, StringView Ext);

// Creates Dir and its missing parents (mode 0700 for new ones); raises
// EOSError when that fails.
void ForceDirectories(StringView Dir);

// The logged-on user's name, at most 63 characters; empty when the system
// cannot tell.
String LoggedOnUserName();

}  // namespace qel
