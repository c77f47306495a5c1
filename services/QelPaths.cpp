/*
 * Derives the services' directories from XDG environment variables, the home directory and
 * /proc/self/exe, and splits file names at "/". An environment directory counts only when it is
 * absolute. Every directory result ends in "/", so callers can append file names directly.
 * ForceDirectories creates the path one level at a time, then checks that the end is a directory.
 */
#include "services/QelPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"
#include "text/QelPathText.h"

namespace qel {

namespace {

String EnvDirectory(const char* Name) {
  const char* v = std::getenv(Name);
  // The base-directory rules ignore relative paths.
  if (!v || v[0] != '/') return String();
  return AddTrailingBackslash(FileNameToString(v));
}

String HomeDirectory() {
  // HOME is tried first, then the password entry; "/" is the last resort.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return AddTrailingBackslash(FileNameToString(h));
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return AddTrailingBackslash(FileNameToString(pw->pw_dir));
  return u"/";
}

String XdgDirectory(const char* Variable, const char16_t* HomeRelative) {
  String base = EnvDirectory(Variable);
  // E.g. with XDG_CONFIG_HOME unset and HOME=/home/u, this gives "/home/u/" + ".config/" + "qel/".
  if (base.empty()) base = HomeDirectory() + HomeRelative;
  return base + u"qel/";
}

}  // namespace

String ProgramFileName() {
  std::string buf(4096, '\0');
  // readlink writes no terminating NUL, so the buffer is cut to the n bytes it returned.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return String();
  buf.resize(std::size_t(n));
  return FileNameToString(buf);
}

String ProgramDirectory() { return ExtractFilePath(ProgramFileName()); }
String ProgramName() { return ExtractFileName(ProgramFileName()); }

String UserConfigDirectory() { return XdgDirectory("XDG_CONFIG_HOME", u".config/"); }
String SystemConfigDirectory() { return u"/etc/xdg/qel/"; }
String UserStateDirectory() { return XdgDirectory("XDG_STATE_HOME", u".local/state/"); }

String RuntimeDirectory() {
  String dir = EnvDirectory("XDG_RUNTIME_DIR");
  if (!dir.empty()) return dir;
  dir = EnvDirectory("TMPDIR");
  // This falls back to the shared temporary directory, which is why LockFileName adds the uid
  // there.
  return dir.empty() ? String(u"/tmp/") : dir;
}

// True only for an absolute XDG_RUNTIME_DIR; a TMPDIR fallback does not count as private.
bool RuntimeDirectoryIsPrivate() { return !EnvDirectory("XDG_RUNTIME_DIR").empty(); }

String PrefixDirectory(TQelPathPrefix Prefix) {
  switch (Prefix) {
    case ppWindows: return UserConfigDirectory();
    case ppSystem: return SystemConfigDirectory();
    case ppProgram: return ProgramDirectory();
    case ppFixed: break;
  }
  return String();
}

String ApplyPathPrefix(TQelPathPrefix Prefix, StringView Name) {
  if (Prefix == ppFixed) return String(Name);
  // Only the name part of Name is kept: (ppSystem, "a/b.ini") gives "/etc/xdg/qel/b.ini".
  return PrefixDirectory(Prefix) + ExtractFileName(Name);
}

String ExtractFileName(StringView Path) {
  const auto slash = Path.rfind(PathDelim);
  return String(slash == StringView::npos ? Path : Path.substr(slash + 1));
}

String ExtractFilePath(StringView Path) {
  const auto slash = Path.rfind(PathDelim);
  return slash == StringView::npos ? String() : String(Path.substr(0, slash + 1));
}

String ExtractFileExt(StringView Path) {
  const auto slash = Path.rfind(PathDelim);
  const auto dot = Path.rfind(u'.');
  // A dot before the last "/" belongs to a directory, so "d.x/file" has no extension. "f.tar.gz"
  // gives ".gz".
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return String();
  return String(Path.substr(dot));
}

String ChangeFileExt(StringView Path, StringView Ext) {
  const String ext = ExtractFileExt(Path);
  // E.g. ("a/b.txt", ".ini") gives "a/b.ini". A name without an extension just gets Ext appended.
  return String(Path.substr(0, Path.size() - ext.size())) + String(Ext);
}

void ForceDirectories(StringView Dir) {
  const std::string path = StringToFileName(Dir);
  // Each "/" and the end mark one level: "/a/b" creates "/a", then "/a/b". Starting at 1 skips the
  // root "/" itself.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    // EEXIST is accepted even for a non-directory; the stat below catches that case.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(errno);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) RaiseLastOSError(errno);
  if (!S_ISDIR(st.st_mode)) RaiseLastOSError(ENOTDIR);
}

String LoggedOnUserName() {
  std::string name;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = pw->pw_name;
  String s = FromUtf8(name);
  // The cut counts String code units.
  if (s.size() > 63) s.resize(63);
  return s;
}

}  // namespace qel
