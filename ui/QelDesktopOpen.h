// Handing a file or folder to the desktop's default application
// (QDesktopServices). Like the message boxes it goes through one replaceable
// function, so tests see what would have been opened without opening it.
#pragma once

#include <QUrl>
#include <functional>

namespace qel {

using TQelOpenUrlFunction = std::function<bool(const QUrl& Url)>;

// Opens Url with the desktop's default application; false when none took it.
bool QelOpenUrl(const QUrl& Url);
// Replaces QelOpenUrl's work; nullptr restores the desktop's.
void SetQelOpenUrlFunction(TQelOpenUrlFunction Function);

}  // namespace qel
